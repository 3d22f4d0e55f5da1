/*
 * Writes unpacked files through POSIX descriptors and asks std::filesystem for space and folders.
 * create_file hands out a PosixFile, which the caller writes to and then closes so that late
 * errors are seen. Failures surface as std::system_error, which is_disk_full can then sort.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "archive/extract_fs.h"
#include "base/eintr.h"
#include "base/scoped_fd.h"

namespace vxp {

namespace {

// Call it directly after the failed call, before anything else can change errno.
[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class PosixFile final : public OutputFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

  void write(const char* data, std::size_t size) override {
    // A write may take only part of the data, for example when the disk is nearly full; the next
    // round then gets the real error.
    while (size > 0) {
      const ssize_t n = retry_on_eintr([&] { return ::write(fd_.get(), data, size); });
      if (n < 0) throw_errno("write");
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  void close() override {
    // An interrupted close counts as done: on Linux the descriptor is already released, and
    // closing it again could hit one that another thread has just opened.
    if (fd_.close() != 0 && errno != EINTR) throw_errno("close");
  }

 private:
  ScopedFd fd_;
};

class PosixFs final : public ExtractFs {
 public:
  std::uintmax_t free_space(const std::filesystem::path& path) override {
    return std::filesystem::space(existing(path)).available;
  }

  std::uintmax_t capacity(const std::filesystem::path& path) override {
    return std::filesystem::space(existing(path)).capacity;
  }

  void create_folders(const std::filesystem::path& folder) override {
    std::filesystem::create_directories(folder);
  }

  std::unique_ptr<OutputFile> create_file(const std::filesystem::path& file) override {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link; links in the
    // folders above are still followed.
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw_errno("open");
    return std::make_unique<PosixFile>(fd);
  }

 private:
  // `path`, or its nearest ancestor that exists.
  static std::filesystem::path existing(const std::filesystem::path& path) {
    std::filesystem::path probe = path;
    // With only /a present, /a/b/c gives /a. The relative x/y shrinks to an empty path, which
    // becomes "." below. A root has no relative part, so the loop ends there.
    while (!std::filesystem::exists(probe) && probe.has_relative_path()) {
      probe = probe.parent_path();
    }
    return probe.empty() ? "." : probe;
  }
};

}  // namespace

bool is_disk_full(const std::system_error& e) {
  return e.code() == std::errc::no_space_on_device || e.code().value() == EDQUOT;
}

ExtractFs& host_fs() {
  static PosixFs fs;
  return fs;
}

}  // namespace vxp
