#include "server/backups_routes.h"

#include <nlohmann/json.hpp>

#include "base/folder_id.h"
#include "base/utf8_path.h"
#include "library/backup_job.h"
#include "library/backup_restore.h"
#include "library/backup_shelf.h"
#include "library/backup_writer.h"
#include "server/api_error.h"
#include "server/maps_routes.h"
#include "server/replies.h"

namespace vxp {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

fs::path named_backup(const BackupRoutes& r, const std::string& file) {
  const auto path = backup_path(r.folder(), file);
  if (!path) throw ApiError(404, "not_found");
  return *path;
}

json restored_json(const RestoredMap& m) {
  json entry{{"folder", folder_id(m.folder)}, {"hash", m.hash}, {"outcome", m.outcome}};
  if (m.outcome != "failed") entry["name"] = m.name;
  if (!m.error_code.empty()) entry["error_code"] = m.error_code;
  if (!m.error.empty()) entry["error"] = m.error;
  return entry;
}

}  // namespace

void make_backup(const BackupRoutes& r, const HeadsetBridge& bridge, httplib::Response& res) {
  const BackupJob::Scope scope(r.job, "backing_up");
  const std::string target = ready_target(bridge);
  const BackupDone done = write_backup(r.installs, bridge, target, r.folder(), r.job);
  reply_json(res, 200,
             {{"ok", true},
              {"file", done.file},
              {"maps", done.maps},
              {"playlists", done.playlists},
              {"bytes", done.bytes}});
}

void backup_progress(const BackupRoutes& r, httplib::Response& res) {
  const BackupSnapshot s = r.job.get();
  res.set_header("Cache-Control", "no-store");
  reply_json(res, 200,
             {{"phase", s.phase},
              {"done_bytes", s.done_bytes},
              {"total_bytes", s.total_bytes},
              {"maps_done", s.maps_done},
              {"maps_total", s.maps_total}});
}

void cancel_backup(const BackupRoutes& r, httplib::Response& res) {
  reply_json(res, 200, {{"ok", true}, {"cancelled", r.job.cancel()}});
}

void list_backup_files(const BackupRoutes& r, httplib::Response& res) {
  const fs::path folder = r.folder();
  json list = json::array();
  for (const auto& b : list_backups(folder)) {
    list.push_back({{"file", b.file},
                    {"date", b.date},
                    {"device", b.device},
                    {"maps", b.maps ? json(*b.maps) : json(nullptr)},
                    {"size", b.size}});
  }
  reply_json(res, 200, {{"folder", utf8_of(folder)}, {"backups", list}});
}

void restore_backup_file(const BackupRoutes& r, const HeadsetBridge& bridge,
                         const std::string& file, httplib::Response& res) {
  const fs::path path = named_backup(r, file);
  const BackupJob::Scope scope(r.job, "restoring");
  const std::string target = ready_target(bridge);
  const RestoreDone done = restore_backup(r.installs, bridge, target, path, r.job);
  json maps = json::array();
  size_t installed = 0, failed = 0;
  for (const auto& m : done.maps) {
    installed += m.outcome == "installed";
    failed += m.outcome == "failed";
    maps.push_back(restored_json(m));
  }
  reply_json(res, 200,
             {{"ok", true},
              {"file", file},
              {"maps", maps},
              {"installed", installed},
              {"failed", failed},
              {"playlists", done.playlists},
              {"playlists_present", done.playlists_present}});
}

void delete_backup_file(const BackupRoutes& r, const std::string& file, httplib::Response& res) {
  const fs::path path = named_backup(r, file);
  std::error_code ec;
  if (!fs::remove(path, ec) || ec) {
    throw ApiError(500, "delete_failed", ec ? ec.message() : "the file could not be removed");
  }
  reply_json(res, 200, {{"ok", true}});
}

void open_backup_folder(const BackupRoutes& r, httplib::Response& res) {
  const fs::path folder = r.folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  r.open_folder(folder);
  reply_json(res, 200, {{"ok", true}, {"folder", utf8_of(folder)}});
}

}  // namespace vxp
