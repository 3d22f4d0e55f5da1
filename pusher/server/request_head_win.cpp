// Windows: no receive low-water mark and no read-hang-up event, so a head that is still
// arriving is peeked again after a short pause instead of at the next byte.
#include <winsock2.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>

#include "server/request_head.h"

namespace vxp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRepeek{20};

// True when bytes (or the end) can be read within `limit`.
bool readable(socket_t sock, std::chrono::milliseconds limit) {
  WSAPOLLFD p{sock, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, static_cast<INT>(limit.count())) > 0;
}

}  // namespace

Head wait_for_head(socket_t sock, const HeadLimits& limits) {
  const auto deadline = Clock::now() + limits.max_time;
  std::string buf(limits.max_bytes + 1, '\0');
  std::size_t seen = 0;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Head::too_slow;
    if (!readable(sock, left)) continue;
    const int n = ::recv(sock, buf.data(), static_cast<int>(buf.size()), MSG_PEEK);
    if (n <= 0) return Head::gone;
    const std::string_view got(buf.data(), static_cast<std::size_t>(n));
    // The head ends with an empty line; the library skips lines that end in a bare LF.
    const auto end = got.find("\n\r\n");
    const std::string_view head = end == std::string_view::npos ? got : got.substr(0, end + 3);
    if (static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n')) >
        limits.max_lines + 2) {
      return Head::too_large;
    }
    if (end != std::string_view::npos) return Head::complete;
    if (got.size() > limits.max_bytes) return Head::too_large;
    // The same bytes again: the rest has not come yet (or never will; the limit ends that).
    if (got.size() == seen) std::this_thread::sleep_for(kRepeek);
    seen = got.size();
  }
}

void refuse_and_close(socket_t sock, const std::string& reply, bool drain) {
  ::send(sock, reply.data(), static_cast<int>(reply.size()), 0);
  ::shutdown(sock, SD_SEND);
  // Closing with unread bytes would reset the connection and could destroy the reply in
  // flight; a brief drain lets a client that has stopped sending read it.
  char sink[4096];
  const auto until = Clock::now() + std::chrono::milliseconds(200);
  for (std::size_t drained = 0; drain && drained < (1u << 20) && Clock::now() < until;) {
    if (!readable(sock, std::chrono::milliseconds(50))) continue;
    const int n = ::recv(sock, sink, sizeof sink, 0);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::closesocket(sock);
}

void shut_down(socket_t sock) {
  ::shutdown(sock, SD_BOTH);
}

void close_socket(socket_t sock) {
  ::closesocket(sock);
}

}  // namespace vxp
