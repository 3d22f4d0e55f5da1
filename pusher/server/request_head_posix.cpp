#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "server/request_head.h"

namespace vxp {

namespace {

using Clock = std::chrono::steady_clock;

// The socket becomes readable only once more than `bytes` are buffered (or it is closed), so
// a head that arrives a line at a time costs one wake-up per line, not a busy loop.
void wake_after(int sock, std::size_t bytes) {
  const int lowat = static_cast<int>(bytes) + 1;
  ::setsockopt(sock, SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat);
}

}  // namespace

Head wait_for_head(socket_t sock, const HeadLimits& limits) {
  const auto deadline = Clock::now() + limits.max_time;
  std::string buf(limits.max_bytes + 1, '\0');
  Head result = Head::too_slow;
  bool ended = false;  // no more bytes will come: the client closed, or we were shut down
  for (;;) {
    const ssize_t n = ::recv(sock, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) {
      result = Head::gone;
      break;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      result = Head::gone;
      break;
    }
    if (n > 0) {
      const std::string_view got(buf.data(), static_cast<std::size_t>(n));
      // The head ends with an empty line; the library skips lines that end in a bare LF.
      const auto end = got.find("\n\r\n");
      const std::string_view head = end == std::string_view::npos ? got : got.substr(0, end + 3);
      if (static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n')) >
          limits.max_lines + 2) {
        result = Head::too_large;
        break;
      }
      if (end != std::string_view::npos) {
        result = Head::complete;
        break;
      }
      if (got.size() > limits.max_bytes) {
        result = Head::too_large;
        break;
      }
      wake_after(sock, got.size());
    }
    // The bytes of a connection that has ended stay readable: they will never make a head.
    if (ended) {
      result = Head::gone;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{sock, POLLIN | POLLRDHUP, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) {
      result = Head::gone;
      break;
    }
    if (ready == 0) break;
    ended = (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  wake_after(sock, 0);
  return result;
}

void refuse_and_close(socket_t sock, const std::string& reply, bool drain) {
  ::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(sock, SHUT_WR);
  // Closing with unread bytes would reset the connection and could destroy the reply in
  // flight; a brief drain lets a client that has stopped sending read it.
  char sink[4096];
  const auto until = Clock::now() + std::chrono::milliseconds(200);
  for (std::size_t drained = 0; drain && drained < (1u << 20) && Clock::now() < until;) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(sock, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(sock);
}

void shut_down(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
}

void close_socket(socket_t sock) {
  ::close(sock);
}

}  // namespace vxp
