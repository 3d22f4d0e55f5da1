// The HTTP server with bounds on its connections: at most `max_connections` served at once
// (more are answered 503 at once), a request head bounded in size, lines and time (431, 408),
// and at most `max_waiting_heads` connections still sending their head: when one more
// arrives, the one that has waited longest is dropped, so a crowd of slow clients cannot keep
// a status request out. One request per connection. Thread-safe.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <list>
#include <mutex>

#include "server/connection_limits.h"
#include "server/request_head.h"

namespace vxp {

class ScreenedServer : public httplib::Server {
 public:
  explicit ScreenedServer(ConnectionLimits limits) : limits_(limits) {}

  // Applies the larger listen backlog once the socket is bound.
  void widen_backlog();
  // Drops every connection still waiting for its head (before stop(), which waits for them).
  void drop_waiting_heads();

 private:
  bool process_and_close_socket(socket_t sock) override;

  struct Waiting {
    socket_t sock;
    bool dropped = false;
  };
  // Holds `sock` in the waiting list while its head arrives; false when it was dropped.
  Head await_head(socket_t sock);

  ConnectionLimits limits_;
  std::mutex mu_;
  std::size_t active_ = 0;
  std::list<Waiting> waiting_;  // oldest first
};

}  // namespace vxp
