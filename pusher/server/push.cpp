#include "server/push.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "archive/extract_fs.h"
#include "archive/map_archive.h"
#include "base/temp_folder.h"
#include "headset/install.h"
#include "server/api_error.h"
#include "server/reply_codes.h"
#include "server/service_options.h"
#include "server/upload.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

bool ends_with_zip(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".zip";
}

}  // namespace

fs::path temp_folder(const ServiceOptions& options) {
  return options.temp_dir.empty() ? fs::temp_directory_path() : options.temp_dir;
}

nlohmann::json push(const ServiceOptions& opts, const HeadsetBridge& bridge,
                    const httplib::Request& req, const httplib::ContentReader& reader) {
  const fs::path tmp = temp_folder(opts);

  // 1. The whole upload is read first, into a file nobody can see yet. A body that is no form
  // at all carries no "map" part either.
  if (!req.is_multipart_form_data()) throw ApiError(400, "not_zip", std::nullopt, true);
  Upload upload = receive_upload(reader, tmp, opts.max_content_length);
  if (!upload.has_map || !ends_with_zip(upload.filename)) throw ApiError(400, "not_zip");

  // 2-3. The headset, before anything is written on the host.
  if (auto state = bridge.device_state(); state != DeviceState::ok) {
    throw ApiError(400, state_code(state));
  }
  auto target = bridge.find_target();
  if (!target) throw ApiError(400, "no_mods");

  // 4-6. The work folder (private to the user, removed when the request ends), the archive
  // under its name, the unpacked map. A full temporary folder has a code of its own: the
  // archive is not to blame.
  const auto host_full = [] { return ApiError(507, failure_code(MapFailure::host_full)); };
  std::optional<TempFolder> work;
  try {
    work.emplace("vxpush-", tmp);
    upload.file->save_as(work->path() / "map.zip");
  } catch (const std::system_error& e) {
    if (is_disk_full(e)) throw host_full();
    throw;
  }
  upload.file.reset();
  ExtractedMap map;
  try {
    map = extract_map(work->path() / "map.zip", work->path() / "m", upload.filename);
  } catch (const MapError& e) {
    if (e.failure == MapFailure::host_full) throw host_full();
    throw ApiError(400, failure_code(e.failure));
  }

  // 7-10. Copy into the staging folder, then swap it into place.
  try {
    install_map(bridge, map.folder, *target, map.name, opts.push_timeout);
  } catch (const InstallError& e) {
    throw ApiError(500, "push_failed", e.what());
  }

  return {{"ok", true}, {"name", map.name}};
}

}  // namespace vxp
