// The few file operations that the program's small files on disk (the settings, the map
// catalog) need, behind an interface so that tests can play a full disk or an unreadable file,
// and write_whole, the one way those files are replaced. The system's store is stateless and
// safe from any thread; a fake's thread-safety is its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vxp {

// Whether a write waits until its bytes and names are on the disk. A cache whose readers
// ignore a file cut short has no need to, and waiting would hold up whoever writes it.
enum class Sync { none, to_disk };

class FileStore {
 public:
  virtual ~FileStore() = default;

  // The bytes of `file`; nothing when it is missing, unreadable or larger than `max_bytes`.
  virtual std::optional<std::string> read(const std::filesystem::path& file, size_t max_bytes) = 0;
  // Creates `file`, which must not be there yet (readable by the user alone), and writes
  // `bytes`; with Sync::to_disk they are on the disk when it returns. An error when that
  // failed, which may leave part of it written.
  virtual std::error_code create(const std::filesystem::path& file, std::string_view bytes,
                                 Sync sync) = 0;
  // Puts the file `from` in the place of `to` in one step, replacing it; with Sync::to_disk
  // the change of names is on the disk when it returns. An error when it could not.
  virtual std::error_code replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to, Sync sync) = 0;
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

// Writes `bytes` as `file` whole or not at all: into a hidden file of its own beside it
// first, then put in its place, so that a reader finds the old file or the new one and never
// a part, and two writers at once leave one of their files whole. The folder must exist.
// Throws std::system_error naming the step that failed (a full disk, say); the old file is
// then as it was and nothing else is left.
void write_whole(FileStore& store, const std::filesystem::path& file, std::string_view bytes,
                 Sync sync);

}  // namespace vxp
