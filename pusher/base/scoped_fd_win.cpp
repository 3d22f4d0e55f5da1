#include <io.h>

#include "base/scoped_fd.h"

namespace vxp {

// C runtime descriptors; one made with _open_osfhandle closes its handle too.
void ScopedFd::reset(int fd) {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = fd;
}

int ScopedFd::close() {
  return ::_close(release());
}

}  // namespace vxp
