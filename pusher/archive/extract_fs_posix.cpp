#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "archive/extract_fs.h"
#include "base/eintr.h"
#include "base/scoped_fd.h"

namespace vxp {

namespace {

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class PosixFile final : public OutputFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

  void write(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = retry_on_eintr([&] { return ::write(fd_.get(), data, size); });
      if (n < 0) throw_errno("write");
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  void close() override {
    if (fd_.close() != 0 && errno != EINTR) throw_errno("close");
  }

 private:
  ScopedFd fd_;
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
