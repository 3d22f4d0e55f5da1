// An anonymous file that receives an upload as it arrives and is given a name only when the
// install gets that far. Not thread-safe; one per request.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "base/scoped_fd.h"

namespace vxp {

class SpoolFile {
 public:
  // Creates the file in `dir`, invisible there until save_as. Throws std::system_error.
  explicit SpoolFile(const std::filesystem::path& dir);
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Appends bytes; throws std::system_error (a full disk, say). The upload arrives in small
  // pieces, so they are gathered into large writes.
  void write(const char* data, size_t size);
  size_t size() const { return size_ + buffer_.size(); }

  // Gives the content the name `path` (on the same file system as `dir`). Throws.
  void save_as(const std::filesystem::path& path);

 private:
  void flush();

  ScopedFd fd_;
  size_t size_ = 0;  // bytes written to the file
  std::vector<char> buffer_;
  bool linkable_ = false;  // an O_TMPFILE file that linkat can name without a copy
};

}  // namespace vxp
