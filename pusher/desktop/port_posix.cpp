/*
 * Finds a usable port by binding short-lived sockets on the loopback address, first to the
 * preferred port and then to whichever one the kernel picks. The sockets close on return, so the
 * answer reserves nothing and the service still has to bind the port itself.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/scoped_fd.h"
#include "desktop/port.h"

namespace vxp {

namespace {

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (!fd_.valid()) throw std::system_error(errno, std::system_category(), "socket");
  }
  int fd() const { return fd_.get(); }

 private:
  ScopedFd fd_;
};

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Network byte order: 8766 is 0x223E and is stored as the bytes 22 3E on any host.
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

bool bind_to(const Socket& s, int port) {
  sockaddr_in addr = loopback(port);
  return ::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

}  // namespace

int pick_port(int preferred) {
  {
    // SO_REUSEADDR, as the service sets it too: a port whose last connections still linger
    // in TIME_WAIT after an earlier run counts as free.
    Socket probe;
    int yes = 1;
    if (::setsockopt(probe.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) {
      throw std::system_error(errno, std::system_category(), "setsockopt SO_REUSEADDR");
    }
    // Any bind failure, not only a port in use, falls through to the system's choice.
    if (bind_to(probe, preferred)) return preferred;
  }
  Socket any;
  if (!bind_to(any, 0)) throw std::system_error(errno, std::system_category(), "bind 127.0.0.1:0");
  // Port 0 made the kernel choose, so the number must be read back from the bound socket.
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(any.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::system_error(errno, std::system_category(), "getsockname");
  }
  return ntohs(addr.sin_port);
}

}  // namespace vxp
