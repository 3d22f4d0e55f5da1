// The backups routes: POST /api/backups (a backup of the headset's maps and playlists into the
// backups folder), GET /api/backups/progress, POST /api/backups/cancel, GET /api/backups (the
// folder and its backups), POST /api/backups/<file>/restore, DELETE /api/backups/<file> and
// POST /api/backups/open (the backups folder, and only it, in the file manager). Thin
// handlers: refusals are thrown and become replies in one place.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <string>

namespace vxp {

class BackupJob;
class HeadsetBridge;
class InstallContext;

// What the backups routes work with. `open_folder` shows a folder in the file manager.
struct BackupRoutes {
  InstallContext& installs;
  BackupJob& job;
  std::function<std::filesystem::path()> folder;  // the backups folder
  std::function<void(const std::filesystem::path&)> open_folder;
};

void make_backup(const BackupRoutes& r, const HeadsetBridge& bridge, httplib::Response& res);
void backup_progress(const BackupRoutes& r, httplib::Response& res);
void cancel_backup(const BackupRoutes& r, httplib::Response& res);
void list_backup_files(const BackupRoutes& r, httplib::Response& res);
void restore_backup_file(const BackupRoutes& r, const HeadsetBridge& bridge,
                         const std::string& file, httplib::Response& res);
void delete_backup_file(const BackupRoutes& r, const std::string& file, httplib::Response& res);
void open_backup_folder(const BackupRoutes& r, httplib::Response& res);

}  // namespace vxp
