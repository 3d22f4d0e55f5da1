/*
 * Closes through POSIX; close() empties the object first, so the destructor does not close again.
 */
#include <unistd.h>

#include "base/scoped_fd.h"

namespace vxp {

void ScopedFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int ScopedFd::close() {
  return ::close(release());
}

}  // namespace vxp
