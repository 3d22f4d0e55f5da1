// An anonymous file that receives an upload as it arrives and is given a name only when the
// install gets that far. Not thread-safe; one per request.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace vxp {

class SpoolFile {
 public:
  // Creates the file in `dir`, invisible there until save_as. Throws std::system_error.
  explicit SpoolFile(const std::filesystem::path& dir);
  ~SpoolFile();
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

  int fd_ = -1;
  size_t size_ = 0;  // bytes written to the file
  std::vector<char> buffer_;
  bool linkable_ = false;  // an O_TMPFILE file that linkat can name without a copy
};

}  // namespace vxp
