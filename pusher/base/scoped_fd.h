// A file descriptor with one owner, closed when the owner goes.
// Not thread-safe; movable, not copyable.
#pragma once

namespace vxp {

class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() { reset(); }
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes the descriptor held, if any, and takes `fd` instead.
  void reset(int fd = -1);
  // Gives the descriptor up unclosed; nothing is held afterwards.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and says whether that worked (a late write failure shows here): 0, or -1 with
  // errno set. Nothing is held afterwards, whatever the outcome.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace vxp
