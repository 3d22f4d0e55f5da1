// The backups kept in the backups folder, as GET /api/backups lists them: each ".zip" file
// with what its manifest says (device, date, maps). Only plain names of that one folder are
// ever read or removed. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vxp {

struct BackupEntry {
  std::string file;
  std::string date;            // the manifest's; else the file's modification time
  std::string device;          // empty when the manifest names none
  std::optional<size_t> maps;  // nothing without a manifest
  uint64_t size = 0;
};

// Every backup file of `folder`, newest first; empty when the folder does not exist.
std::vector<BackupEntry> list_backups(const std::filesystem::path& folder);

// The path of the backup `file` in `folder`: nothing unless it is a plain backup name
// (backup_file_name) of a regular file there.
std::optional<std::filesystem::path> backup_path(const std::filesystem::path& folder,
                                                 const std::string& file);

}  // namespace vxp
