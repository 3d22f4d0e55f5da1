// The few file operations that the program's small files on disk (the map catalog) need,
// behind an interface so that tests can play a full disk or an unreadable file. The system's
// store is stateless and safe from any thread; a fake's thread-safety is its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxp {

class FileStore {
 public:
  virtual ~FileStore() = default;

  // The bytes of `file`; nothing when it is missing, unreadable or larger than `max_bytes`.
  virtual std::optional<std::string> read(const std::filesystem::path& file, size_t max_bytes) = 0;
  // Writes `bytes` as the file `file` (private to the user, replacing one there). False when
  // that failed, which may leave part of it written. Not flushed to the disk: the files kept
  // are caches whose readers ignore one that a crash left cut short, and a listing that
  // waited for the disk would make every install wait too.
  virtual bool write(const std::filesystem::path& file, std::string_view bytes) = 0;
  // Puts the file `from` in the place of `to` in one step, replacing it; false when it could
  // not.
  virtual bool replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes the file; nothing happens when it is not there.
  virtual void remove(const std::filesystem::path& file) = 0;
  // Creates the folder and its parents (private to the user); false when it is not there
  // after.
  virtual bool make_folder(const std::filesystem::path& folder) = 0;
  // The files of `folder`, oldest first by their modification time; empty when it cannot be
  // read.
  virtual std::vector<std::filesystem::path> files_by_age(const std::filesystem::path& folder) = 0;
};

// The computer's own files.
FileStore& system_file_store();

// Writes `bytes` as `file` whole or not at all: into a file of its own beside it first, then
// put in its place, so that a reader finds the old file or the new one and never a part. False
// when it failed (a full disk, say); the old file is then as it was and nothing else is left.
bool write_whole(FileStore& store, const std::filesystem::path& file, std::string_view bytes);

}  // namespace vxp
