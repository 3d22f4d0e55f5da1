/*
 * Moves bytes through a Winsock socket. Each recv or send first polls the socket for at most the
 * read or write limit, and gives -1 when it isn't ready in time.
 */
#include <winsock2.h>
// After winsock2.h:
#include <ws2tcpip.h>

#include "server/socket_stream.h"

namespace vxp {

namespace {

// WSAPoll gives 0 on a time-out and a negative value on failure, so both count as not ready. A
// hang-up or socket error also counts as an event; the recv or send that follows then reports it.
bool wait_for(socket_t sock, short events, std::chrono::milliseconds limit) {
  WSAPOLLFD p{sock, events, 0};
  return ::WSAPoll(&p, 1, static_cast<INT>(limit.count())) > 0;
}

// For a family other than IPv4 and IPv6, `ip` becomes empty and `port` keeps its old value.
void address_of(const sockaddr_storage& sa, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (sa.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (sa.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

}  // namespace

SocketStream::SocketStream(socket_t sock, std::chrono::milliseconds read_limit,
                           std::chrono::milliseconds write_limit)
    : sock_(sock), read_limit_(read_limit), write_limit_(write_limit) {}

bool SocketStream::is_readable() const {
  return wait_for(sock_, POLLRDNORM, read_limit_);
}

bool SocketStream::is_writable() const {
  return wait_for(sock_, POLLWRNORM, write_limit_);
}

ssize_t SocketStream::read(char* ptr, size_t size) {
  if (!is_readable()) return -1;
  // recv takes an int: a 3 GiB `size` would turn negative in the cast, so it is cut to 1 GiB.
  return ::recv(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
}

ssize_t SocketStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  return ::send(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
}

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage sa{};
  int len = sizeof sa;
  // On failure `ip` and `port` stay as the caller set them.
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) address_of(sa, ip, port);
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage sa{};
  int len = sizeof sa;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) address_of(sa, ip, port);
}

}  // namespace vxp
