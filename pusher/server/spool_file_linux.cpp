// Linux: an O_TMPFILE file in the temporary folder, linked into the work folder at the end, so
// no second copy is made and nothing is visible before then. Where the file system lacks
// O_TMPFILE, a named temporary file unlinked at once serves, and save_as copies it.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/eintr.h"
#include "server/spool_file.h"

namespace vxp {

namespace {

constexpr size_t BUFFER_SIZE = 1 << 20;

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void write_all(int fd, const char* data, size_t size, size_t& written) {
  while (size > 0) {
    ssize_t n = retry_on_eintr([&] { return ::write(fd, data, size); });
    if (n < 0) fail("spool write");
    data += n;
    size -= static_cast<size_t>(n);
    written += static_cast<size_t>(n);
  }
}

}  // namespace

SpoolFile::SpoolFile(const std::filesystem::path& dir) {
  buffer_.reserve(BUFFER_SIZE);
  fd_.reset(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd_.valid()) {
    linkable_ = true;
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail("spool file");
  std::string tmpl = (dir / "vxspool-XXXXXX").string();
  fd_.reset(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!fd_.valid()) fail("spool file");
  ::unlink(tmpl.c_str());
}

void SpoolFile::write(const char* data, size_t size) {
  if (buffer_.size() + size > BUFFER_SIZE) flush();
  if (size >= BUFFER_SIZE) {
    write_all(fd_.get(), data, size, size_);
  } else {
    buffer_.insert(buffer_.end(), data, data + size);
  }
}

void SpoolFile::flush() {
  write_all(fd_.get(), buffer_.data(), buffer_.size(), size_);
  buffer_.clear();
}

void SpoolFile::save_as(const std::filesystem::path& path) {
  flush();
  if (linkable_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    if (errno != EXDEV && errno != ENOENT && errno != EPERM) fail("save upload");
  }
  ScopedFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.valid()) fail("save upload");
  off_t offset = 0;
  while (static_cast<size_t>(offset) < size_) {
    ssize_t n = retry_on_eintr([&] {
      return ::sendfile(out.get(), fd_.get(), &offset, size_ - static_cast<size_t>(offset));
    });
    if (n <= 0) {
      int saved = errno ? errno : EIO;
      out.reset();
      errno = saved;
      fail("save upload");
    }
  }
  if (out.close() != 0) fail("save upload");
}

}  // namespace vxp
