#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "archive/extract_fs.h"

namespace vxp {

namespace {

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class PosixFile final : public OutputFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  void write(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_errno("write");
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  void close() override {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw_errno("close");
  }

 private:
  int fd_;
};

class PosixFs final : public ExtractFs {
 public:
  std::uintmax_t free_space(const std::filesystem::path& path) override {
    std::filesystem::path probe = path;
    while (!std::filesystem::exists(probe) && probe.has_relative_path()) {
      probe = probe.parent_path();
    }
    if (probe.empty()) probe = ".";
    return std::filesystem::space(probe).available;
  }

  void create_folders(const std::filesystem::path& folder) override {
    std::filesystem::create_directories(folder);
  }

  std::unique_ptr<OutputFile> create_file(const std::filesystem::path& file) override {
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw_errno("open");
    return std::make_unique<PosixFile>(fd);
  }
};

}  // namespace

ExtractFs& host_fs() {
  static PosixFs fs;
  return fs;
}

}  // namespace vxp
