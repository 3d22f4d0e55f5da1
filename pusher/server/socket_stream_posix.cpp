/*
 * Implements the stream with POSIX calls: each read or write first polls the socket up to its
 * limit, then makes one transfer, repeated only when a signal interrupts it. The address getters
 * ask the kernel for either end of the connection and turn the answer into text.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "server/socket_stream.h"

namespace vxp {

namespace {

bool wait_for(int sock, short events, std::chrono::milliseconds limit) {
  pollfd p{sock, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, static_cast<int>(limit.count()));
    // A signal starts the wait over with the full limit, so the total can exceed it.
    if (n < 0 && errno == EINTR) continue;
    // Errors and hang-ups also make poll return a positive count; the recv or send that follows
    // then reports them.
    return n > 0;
  }
}

void address_of(const sockaddr_storage& sa, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (sa.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    // Ports arrive in network byte order: 8080 would read as 36895 on a little-endian host without
    // ntohs.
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
  return wait_for(sock_, POLLIN, read_limit_);
}

bool SocketStream::is_writable() const {
  return wait_for(sock_, POLLOUT, write_limit_);
}

ssize_t SocketStream::read(char* ptr, size_t size) {
  if (!is_readable()) return -1;
  for (;;) {
    const ssize_t n = ::recv(sock_, ptr, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer has closed its sending side; -1 stands for an error and, above, for a
    // timeout.
    return n;
  }
}

ssize_t SocketStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a closed connection raises SIGPIPE, which ends the process
    // by default. Fewer than size bytes may be sent, so callers must go by the returned count.
    const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  // On failure ip and port keep the values the caller passed in.
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) address_of(sa, ip, port);
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) address_of(sa, ip, port);
}

}  // namespace vxp
