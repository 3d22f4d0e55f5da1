// Writes a zip archive whose members are pulled from the caller while it is written, in
// order, each stored as it is (no compression: map audio and images are compressed already),
// zip64 where sizes or offsets pass 4 GiB. Nothing is held whole in memory, and the archive
// appears under its name only once it is complete. Stateless; one call per archive, from one
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxp {

struct ZipMember {
  std::string name;  // the member's path, byte for byte
  uint64_t size = 0;
  int64_t mtime = 0;  // Unix seconds; 0: the time of writing
  // Called once, when the member's turn comes, before its first read.
  std::function<void()> open;
  // Fills up to n bytes and returns how many; 0 at the member's end. May throw: the write
  // then stops and the exception passes on out of write_zip.
  std::function<size_t(char*, size_t)> read;
};

// The host's file system could not take the archive; `full` when it ran out of room.
class ZipWriteError : public std::runtime_error {
 public:
  ZipWriteError(const std::string& what, bool full) : std::runtime_error(what), full(full) {}
  bool full;
};

// Writes `members` as the archive `path` (a temporary file beside it until it is whole). A
// member whose read yields more or fewer bytes than its size fails the write. On any failure
// nothing is left at `path` or beside it.
void write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members);

}  // namespace vxp
