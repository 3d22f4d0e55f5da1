// The host file system as the archive unpacker writes to it: folders, new files, free space.
// Implementations are safe to use from several threads at once; one OutputFile is used by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

namespace vxp {

// A regular file being written. Every failure throws std::system_error.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void write(const char* data, std::size_t size) = 0;
  // Flushes and closes; a failure here (e.g. a full disk found late) also throws.
  virtual void close() = 0;
};

// Every failure throws std::system_error (std::filesystem::filesystem_error included).
class ExtractFs {
 public:
  virtual ~ExtractFs() = default;
  // Bytes that an unprivileged writer may still use on the file system that holds `path`,
  // or would hold it: a path that does not exist yet is measured at its nearest ancestor.
  virtual std::uintmax_t free_space(const std::filesystem::path& path) = 0;
  // The size of that file system, measured the same way.
  virtual std::uintmax_t capacity(const std::filesystem::path& path) = 0;
  // Creates `folder` and any missing parents; an existing folder is fine.
  virtual void create_folders(const std::filesystem::path& folder) = 0;
  // Creates or truncates the regular file `file`; its folder exists. Never follows a link.
  virtual std::unique_ptr<OutputFile> create_file(const std::filesystem::path& file) = 0;
};

// True when `e` says that the file system is full (no space, or the user's quota used up).
bool is_disk_full(const std::system_error& e);

// The real file system of this host.
ExtractFs& host_fs();

}  // namespace vxp
