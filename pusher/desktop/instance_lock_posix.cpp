#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "desktop/instance_lock.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

// The request is one line: "raise", or "open " and a link; the answer "ok".
constexpr char RAISE[] = "raise\n";
constexpr char OPEN[] = "open ";
constexpr char DONE[] = "ok\n";

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A folder, not a link, of this user's, that no one else may write to or enter.
bool private_folder(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

sockaddr_un address_of(const fs::path& socket) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket.string();
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    fail("socket path " + path);
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

int unix_socket() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  return fd;
}

void set_timeout(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads up to `n` bytes or until the peer stops; the bytes read.
std::string read_some(int fd, size_t n) {
  std::string got(n, '\0');
  size_t have = 0;
  while (have < n) {
    const ssize_t r = ::read(fd, got.data() + have, n - have);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    have += static_cast<size_t>(r);
  }
  got.resize(have);
  return got;
}

// Reads one line of at most `max` bytes (without its newline); nothing when none came whole.
std::optional<std::string> read_line(int fd, size_t max) {
  std::string line;
  char c = 0;
  while (line.size() <= max) {
    const ssize_t r = ::read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Asks the instance listening on `socket` to raise (and take `link`); true once it has said
// it will. A link's newlines would end the request early: they are sent as spaces.
bool ask_to_raise(const fs::path& socket, const std::string& link) {
  std::string request = RAISE;
  if (!link.empty()) {
    request = OPEN + link + "\n";
    for (size_t i = 0; i + 1 < request.size(); ++i) {
      if (request[i] == '\n' || request[i] == '\r') request[i] = ' ';
    }
  }
  const sockaddr_un addr = address_of(socket);
  const int fd = unix_socket();
  set_timeout(fd, std::chrono::seconds(2));
  bool done = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
              write_all(fd, request.data(), request.size()) &&
              read_some(fd, sizeof DONE - 1) == DONE;
  ::close(fd);
  return done;
}

}  // namespace

fs::path runtime_folder() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
    const fs::path given(dir);
    if (given.is_absolute() && private_folder(given)) return given;
  }
  const fs::path own = fs::temp_directory_path() / ("vexmoor-push-" + std::to_string(::getuid()));
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) fail("mkdir " + own.string());
  // A folder someone else made in the shared temporary folder is not used.
  if (!private_folder(own)) {
    errno = EPERM;
    fail(own.string() + " is not a private folder of this user's");
  }
  return own;
}

InstanceLock::InstanceLock(const fs::path& folder, OnLaunch on_raise,
                           std::chrono::milliseconds patience, const std::string& link)
    : on_raise_(std::move(on_raise)) {
  const fs::path lock = folder / "vexmoor-push.lock";
  const fs::path socket = folder / "vexmoor-push.sock";
  // Close-on-exec: a child (adb's server lives on) must not keep the lock after we end.
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) fail("open " + lock.string());

  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      try {
        listen_on(socket);
      } catch (...) {
        ::close(lock_fd_);
        throw;
      }
      outcome_ = Claim::first;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int e = errno;
      ::close(lock_fd_);
      errno = e;
      fail("flock " + lock.string());
    }
    // The holder may be between taking the lock and listening, or just ending.
    if (ask_to_raise(socket, link)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(lock_fd_);
      throw InstanceError("another instance holds " + lock.string() + " but does not answer");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(lock_fd_);
  lock_fd_ = -1;
}

void InstanceLock::listen_on(const fs::path& socket) {
  // Holding the lock, any socket file there is a dead instance's.
  ::unlink(socket.c_str());
  const sockaddr_un addr = address_of(socket);
  listen_fd_ = unix_socket();
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 8) != 0) {
    const int e = errno;
    ::close(listen_fd_);
    listen_fd_ = -1;
    errno = e;
    fail("listen on " + socket.string());
  }
  listener_ = std::thread([this] { serve(); });
}

void InstanceLock::serve() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    // The folder is private already; the peer's own user is checked all the same.
    ucred peer{};
    socklen_t len = sizeof peer;
    const bool same_user =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
    set_timeout(fd, std::chrono::seconds(1));
    std::optional<std::string> line;
    if (same_user) line = read_line(fd, sizeof OPEN + MAX_LINK_BYTES);
    std::optional<std::string> link;
    if (line && *line + "\n" == RAISE) link = "";
    if (line && line->rfind(OPEN, 0) == 0) link = line->substr(sizeof OPEN - 1);
    if (link) write_all(fd, DONE, sizeof DONE - 1);
    ::close(fd);
    if (link && on_raise_) on_raise_(*link);
  }
}

InstanceLock::~InstanceLock() {
  if (listen_fd_ >= 0) {
    ::shutdown(listen_fd_, SHUT_RDWR);  // ends the accept
    listener_.join();
    ::close(listen_fd_);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace vxp
