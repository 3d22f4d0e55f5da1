#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/log_streams.h"

namespace vxp {

namespace fs = std::filesystem;

fs::path log_file_path() {
  return fs::temp_directory_path() / LOG_FILE_NAME;
}

bool stream_missing(int fd) {
  return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Opens the log for appending without following a link in its place. O_NONBLOCK keeps a
// FIFO planted there from blocking the open; it is refused right after.
int open_log(const fs::path& path, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0600);
  if (fd < 0) {
    fail(error, path.string() + ": " + std::strerror(errno));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(error, path.string() + ": not a regular file");
    return -1;
  }
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  return fd;
}

}  // namespace

bool redirect_missing_streams(const fs::path& log_path, std::string* error) {
  const bool out = stream_missing(STDOUT_FILENO);
  const bool err = stream_missing(STDERR_FILENO);
  if (!out && !err) return true;

  const int fd = open_log(log_path, error);
  if (fd < 0) return false;

  // With standard output missing, open() hands back descriptor 1 itself (or 0 when standard
  // input is missing too). Either way each missing place ends up holding the log, inherited
  // by child processes, and no spare descriptor is left behind.
  bool fd_in_place = false;
  for (int target : {STDOUT_FILENO, STDERR_FILENO}) {
    if (target == STDOUT_FILENO ? !out : !err) continue;
    if (fd == target) {
      ::fcntl(fd, F_SETFD, 0);
      fd_in_place = true;
    } else if (::dup2(fd, target) < 0) {
      return fail(error, std::string("dup2: ") + std::strerror(errno));
    }
  }
  if (!fd_in_place) ::close(fd);

  for (FILE* stream : {out ? stdout : nullptr, err ? stderr : nullptr}) {
    if (!stream) continue;
    std::clearerr(stream);
    std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
  }
  return true;
}

}  // namespace vxp
