// Reads a tar stream as it arrives: the regular files' names (byte for byte, GNU long names
// and pax paths included) and their bytes. Several archives one after another read as one
// (the blocks of zeros between them are skipped). Not thread-safe; one reader per stream.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace vxp {

// The stream ended inside a member or holds a block that is no tar header.
class TarError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TarMember {
  std::string name;  // as the archive spells it, without a leading "./"
  uint64_t size = 0;
};

class TarReader {
 public:
  // `read` fills up to n bytes and returns how many; 0 at the end of the stream.
  explicit TarReader(std::function<size_t(char*, size_t)> read);

  // The next regular file (folders and other kinds are passed over); nothing at the end of
  // the stream. Any data of the member before it left unread is skipped.
  std::optional<TarMember> next();

  // Up to `n` bytes of the current member; 0 once it has all been read.
  size_t read(char* out, size_t n);

 private:
  // Exactly `n` bytes, or false at the end of the stream (before any byte of them).
  bool read_exact(char* out, size_t n, bool end_allowed);
  void skip(uint64_t n);
  std::string read_text(uint64_t size);

  std::function<size_t(char*, size_t)> read_;
  uint64_t left_ = 0;     // data of the current member not read yet
  uint64_t padding_ = 0;  // zeros after it, to the next block
};

}  // namespace vxp
