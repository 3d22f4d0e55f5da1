/*
 * Writes a backup in two stages: plan lists maps, playlists and save data and fixes the order of
 * the files, then write_zip pulls the members out of a HeadsetFileStream. Parallel lists in
 * Planned tie each file to its member name and its map, so index i means the same file in the plan
 * and in the stream. The job gets its totals before the first byte, and a cancel reaches both the
 * reading callbacks and, through a hook, the stream.
 */
#include "library/backup_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <nlohmann/json.hpp>

#include "archive/zip_writer.h"
#include "base/folder_id.h"
#include "base/utf8_path.h"
#include "headset/file_stream.h"
#include "headset/playlist_folder.h"
#include "headset/save_data.h"
#include "library/backup_folder.h"
#include "library/install_failure.h"

namespace vxp {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct Planned {
  std::vector<StreamedFile> files;
  std::vector<std::string> member;  // per file: its name in the zip
  std::vector<size_t> map_of;       // per file: the index of its map, or SIZE_MAX for none
  json manifest;
  size_t maps = 0, playlists = 0, save_files = 0;
  uint64_t bytes = 0;

  // Keeps files, member and map_of the same length, so add files only through here. The path is
  // read for the member name before f is moved away.
  void add(StreamedFile f, const std::string& prefix, size_t map) {
    member.push_back(prefix + f.path);
    map_of.push_back(map);
    bytes += f.size;
    files.push_back(std::move(f));
  }
};

std::string iso_time(std::time_t when) {
  const std::tm local = local_time(when);
  char out[40];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S%z", &local);
  return out;
}

Planned plan(InstallContext& context, const HeadsetBridge& bridge, const std::string& target,
             std::time_t when) {
  Planned p;
  // The playlists, the save data and the model are asked beside the map listing, none waiting
  // for another's adb (the device is chosen already). A listing that fails still fails first;
  // the futures wait for their runs whatever happens.
  const HeadsetPlaylists shelf(bridge, context.options().temp_dir);
  const HeadsetSaveData game(bridge, context.options().temp_dir);
  // The lambdas hold references to shelf and game; the futures are declared after them, so on a
  // throw they are destroyed, and waited for, first.
  auto playlist_files = std::async(std::launch::async, [&shelf] { return shelf.scan(); });
  auto save_files = std::async(std::launch::async, [&game] { return game.scan(); });
  auto model = std::async(std::launch::async, [&bridge] { return bridge.model(); });
  const MapListing listing = context.catalog().list(bridge, target);
  json maps = json::array();
  for (const auto& shared : listing.maps) {
    const InstalledMap& m = *shared;
    // p.maps is this map's index here, as it grows only after the files are added: the first map's
    // files get 0, the second's 1.
    for (const auto& [name, size] : m.files)
      p.add({target, m.folder + "/" + name, size}, MAPS_PREFIX, p.maps);
    maps.push_back({{"folder", folder_id(m.folder)},
                    {"hash", m.hash},
                    {"title", m.info.title},
                    {"files", m.files.size()},
                    {"bytes", m.bytes}});
    ++p.maps;
  }
  json playlists = json::array();
  for (const auto& f : playlist_files.get()) {
    // SIZE_MAX marks a file of no map, so it never counts towards the maps done.
    p.add({shelf.folder(), f.name, f.size}, PLAYLISTS_PREFIX, SIZE_MAX);
    playlists.push_back(folder_id(f.name));
    ++p.playlists;
  }
  json save_data = json::array();
  for (const auto& f : save_files.get()) {
    p.add({game.folder(), f.name, f.size}, SAVE_DATA_PREFIX, SIZE_MAX);
    save_data.push_back({{"file", f.name}, {"bytes", f.size}});
    ++p.save_files;
  }
  p.manifest = {{"device", model.get()},  {"serial", bridge.serial().value_or("")},
                {"date", iso_time(when)}, {"maps", maps},
                {"playlists", playlists}, {"save_data", save_data}};
  return p;
}

// The first name of the folder that no file has: "<name>.zip", else "<name> (N).zip".
fs::path free_path(const fs::path& folder, const std::string& file) {
  // Cuts off the 4 characters of ".zip", so the name must end with them: with a.zip taken, a
  // (2).zip is tried, then a (3).zip.
  const std::string stem = file.substr(0, file.size() - 4);
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? file : stem + " (" + std::to_string(n) + ").zip";
    std::error_code ec;
    if (!fs::exists(folder / path_from_utf8(name), ec)) return folder / path_from_utf8(name);
  }
}

// The members of the zip: the manifest, then each file in the stream's order.
std::vector<ZipMember> members(const Planned& p, HeadsetFileStream& stream, BackupJob& job,
                               const std::string& manifest, std::time_t when) {
  std::vector<ZipMember> out;
  // The two callbacks and their copies share this offset, and opening sets it back to 0. The
  // manifest text is held by reference and must outlive the write.
  auto manifest_at = std::make_shared<size_t>(0);
  out.push_back({MANIFEST_MEMBER, manifest.size(), when, [manifest_at] { *manifest_at = 0; },
                 [manifest_at, &manifest](char* buf, size_t n) {
                   // For 10 bytes read with n = 8 this gives 8, then 2, then 0 at the end.
                   const size_t take = std::min(n, manifest.size() - *manifest_at);
                   std::memcpy(buf, manifest.data() + *manifest_at, take);
                   *manifest_at += take;
                   return take;
                 }});
  for (size_t i = 0; i < p.files.size(); ++i) {
    const StreamedFile& f = p.files[i];
    // True where the next file is of another map or there is none: map_of 0, 0, 1, SIZE_MAX gives
    // it for files 1 and 2. It relies on plan adding each map's files in one run.
    const bool last_of_map =
        p.map_of[i] != SIZE_MAX && (i + 1 == p.files.size() || p.map_of[i + 1] != p.map_of[i]);
    out.push_back({p.member[i], f.size, when, [&stream, i] { stream.open(i); },
                   [&stream, &job, last_of_map](char* buf, size_t n) {
                     // Checked on each read, so a cancel also takes effect in the middle of a
                     // large file.
                     if (job.cancelled()) throw InstallFailure(409, "cancelled");
                     const size_t got = stream.read(buf, n);
                     job.add_bytes(got);
                     // A map counts as done once a read of its last file returns 0 bytes, not when
                     // that file is opened.
                     if (got == 0 && last_of_map) job.map_done();
                     return got;
                   }});
  }
  return out;
}

// Sets the job's stop hook while it lives.
class CancelHook {
 public:
  CancelHook(BackupJob& job, std::function<void()> stop) : job_(job) { job_.on_cancel(stop); }
  ~CancelHook() { job_.on_cancel(nullptr); }
  CancelHook(const CancelHook&) = delete;
  CancelHook& operator=(const CancelHook&) = delete;

 private:
  BackupJob& job_;
};

}  // namespace

BackupDone write_backup(InstallContext& context, const HeadsetBridge& bridge,
                        const std::string& target, const fs::path& folder, BackupJob& job) {
  const std::time_t when = std::time(nullptr);
  const Planned p = plan(context, bridge, target, when);
  job.set_totals(p.bytes, p.maps);
  // A cancel that came during the planning ends here, before the folder is made.
  if (job.cancelled()) throw InstallFailure(409, "cancelled");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw InstallFailure(500, "backup_failed", "cannot make the folder: " + ec.message());
  const fs::path path = free_path(folder, backup_file_for(p.manifest["device"], when));
  // Bytes that are not UTF-8 are replaced, where the default would throw. The member's size and
  // content both come from this one string.
  const std::string manifest = p.manifest.dump(2, ' ', false, json::error_handler_t::replace);

  // The stream is given the parent of the custom-levels folder: /a/b/Levels becomes /a/b.
  HeadsetFileStream stream(bridge, context.options().temp_dir, target.substr(0, target.rfind('/')),
                           p.files);
  const CancelHook hook(job, [&stream] { stream.stop(); });  // cleared before the stream goes
  try {
    write_zip(path, members(p, stream, job, manifest, when));
  } catch (const FileStreamError& e) {
    // A stop through the hook can surface as a stream error, so the cancel is asked about first
    // and reported as 409, not 502.
    if (job.cancelled()) throw InstallFailure(409, "cancelled");
    throw InstallFailure(502, "backup_failed", e.what());
  } catch (const ZipWriteError& e) {
    if (job.cancelled()) throw InstallFailure(409, "cancelled");
    throw InstallFailure(e.full ? 507 : 500, e.full ? "host_full" : "backup_failed", e.what());
  }
  return {utf8_of(path.filename()), p.maps, p.playlists, p.save_files, fs::file_size(path, ec)};
}

}  // namespace vxp
