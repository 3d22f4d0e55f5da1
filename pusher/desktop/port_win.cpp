#include <winsock2.h>
// After winsock2.h:
#include <ws2tcpip.h>

#include <system_error>

#include "desktop/port.h"

namespace vxp {

namespace {

struct Winsock {
  Winsock() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { ::WSACleanup(); }
};

[[noreturn]] void fail(const char* what) {
  throw std::system_error(::WSAGetLastError(), std::system_category(), what);
}

class Socket {
 public:
  Socket() : s_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    if (s_ == INVALID_SOCKET) fail("socket");
  }
  ~Socket() { ::closesocket(s_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

bool bind_to(const Socket& s, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

}  // namespace

// On Windows SO_REUSEADDR would let the probe bind a port that another program is serving on,
// and so call it free; the probe takes the port exclusively, as the service does.
int pick_port(int preferred) {
  static Winsock winsock;
  {
    Socket probe;
    BOOL yes = TRUE;
    if (::setsockopt(probe.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&yes), sizeof yes) != 0) {
      fail("setsockopt SO_EXCLUSIVEADDRUSE");
    }
    if (bind_to(probe, preferred)) return preferred;
  }
  Socket any;
  if (!bind_to(any, 0)) fail("bind 127.0.0.1:0");
  sockaddr_in addr{};
  int len = sizeof addr;
  if (::getsockname(any.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail("getsockname");
  }
  return ntohs(addr.sin_port);
}

}  // namespace vxp
