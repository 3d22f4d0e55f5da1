#include "push.h"

#include <cctype>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "api_error.h"
#include "map_archive.h"
#include "service.h"
#include "shell_quote.h"
#include "temp_folder.h"
#include "upload.h"
#include "utf8_path.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

// One staging folder per process: installs take turns from the first staging removal to the
// end of the final move. Status requests never take this lock.
std::mutex install_turn;

bool ends_with_zip(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".zip";
}

// The work folder of one request, removed with everything in it when the request ends.
class WorkFolder {
 public:
  explicit WorkFolder(const fs::path& tmp) : path_(make_private_folder(tmp, "vxpush-")) {}
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The text shown for a failed device command: its standard error, else what the tool printed
// on standard output (adb writes its own failures there, and without shell_v2 so does the
// headset's shell), else the fixed text.
std::string failure_text(const AdbResult& r, bool push, const char* fallback) {
  if (auto err = trim(r.std_err); !err.empty()) return err;
  std::string out;
  if (push) {
    std::istringstream lines(r.std_out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("adb: error:", 0) == 0) out += (out.empty() ? "" : "\n") + line;
    }
  } else {
    out = r.std_out;
  }
  out = trim(out);
  return out.empty() ? fallback : out;
}

// The final move ends with "echo ok". Without shell_v2 the headset's error messages arrive on
// standard output too, and they name the map's paths: a map called "Book of Days" would make a
// plain search for "ok" take a failed move for a success. So the move succeeded only when a
// line of its output is exactly "ok", as echo prints it.
bool has_ok_line(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "ok") return true;
  }
  return false;
}

ApiError push_failed(std::string text) {
  return ApiError(500, "push_failed", std::move(text));
}

}  // namespace

fs::path temp_folder(const ServiceOptions& options) {
  return options.temp_dir.empty() ? fs::temp_directory_path() : options.temp_dir;
}

void push(const Service& service, const httplib::Request&, httplib::Response& res,
          const httplib::ContentReader& reader) {
  const auto& opts = service.options();
  const auto& bridge = service.bridge();
  const fs::path tmp = temp_folder(opts);

  // 1. The whole upload is read first, into a file nobody can see yet.
  Upload upload = receive_upload(reader, tmp, opts.max_content_length);
  if (!upload.has_map || !ends_with_zip(upload.filename)) throw ApiError(400, "not_zip");

  // 2-3. The headset, before anything is written on the host.
  if (auto state = bridge._device_state(); state != "ok") throw ApiError(400, state);
  auto target = bridge._find_target();
  if (!target) throw ApiError(400, "no_mods");

  // 4-6. The work folder, the archive under its name, the unpacked map.
  WorkFolder work(tmp);
  upload.file->save_as(work.path() / "map.zip");
  upload.file.reset();
  ExtractedMap map;
  try {
    map = extract_map(work.path() / "map.zip", work.path() / "m", upload.filename);
  } catch (const MapError& e) {
    throw ApiError(400, e.code);
  }

  // 7. Headset paths.
  const std::string final_path = *target + "/" + map.name;
  const std::string staging = target->substr(0, target->rfind('/')) + "/.vexmoor-push-" +
                              std::to_string(current_process_id());
  const std::string remove_staging = "rm -rf " + Q(staging);

  // 8-10. Copy into the staging folder, then swap it into place.
  {
    std::lock_guard<std::mutex> turn(install_turn);
    AdbResult copy;
    try {
      bridge._adb_run({"shell", remove_staging});
      copy = bridge._adb_run({"push", utf8_of(map.folder), staging}, opts.push_timeout);
    } catch (const AdbTimeout&) {
      bridge._adb_run({"shell", remove_staging});
      throw push_failed("adb push timed out");
    }
    if (copy.returncode != 0) {
      bridge._adb_run({"shell", remove_staging});
      throw push_failed(failure_text(copy, true, "adb push failed"));
    }
    auto move = bridge._adb_run({"shell", "rm -rf " + Q(final_path) + " && mv " + Q(staging) + " " +
                                              Q(final_path) + " && echo ok"});
    if (!has_ok_line(move.std_out)) {
      throw push_failed(failure_text(move, false, "adb move failed"));
    }
  }

  res.status = 200;
  res.set_content(nlohmann::json({{"ok", true}, {"name", map.name}}).dump(), "application/json");
}

}  // namespace vxp
