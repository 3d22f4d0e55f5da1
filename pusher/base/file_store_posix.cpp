#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/eintr.h"
#include "base/file_store_platform.h"

namespace vxp {

bool write_file(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n =
        retry_on_eintr([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace vxp
