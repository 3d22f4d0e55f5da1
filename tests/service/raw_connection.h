// A plain TCP connection to the service, for requests that an HTTP client will not send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "base/scoped_fd.h"

namespace vxp::testing {

class RawConnection {
 public:
  explicit RawConnection(int port, const char* address = "127.0.0.1") {
    fd_.reset(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  RawConnection(RawConnection&&) noexcept = default;

  bool connected() const { return connected_; }

  // Ends the sending side, as `nc -N` does after its request; the reply can still arrive.
  void close_sending() { ::shutdown(fd_.get(), SHUT_WR); }

  // Sends all of `data`; false once the peer has stopped reading.
  bool send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::send(fd_.get(), data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Everything the peer sends until it closes or falls silent for `quiet`.
  std::string read_all(std::chrono::milliseconds quiet = std::chrono::milliseconds(2000)) {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // True when the peer has closed the connection (within `wait`).
  bool closed_by_peer(std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
    char buf[4096];
    for (;;) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
      ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return true;
    }
  }

 private:
  ScopedFd fd_;
  bool connected_ = false;
};

}  // namespace vxp::testing
