// Waits, without consuming anything, until a connection's request head (request line and
// headers) has arrived whole, within bounds on its size, its line count and its total time.
// Works on one socket; safe from any thread.
#pragma once

#include <httplib.h>

#include <string>

#include "server/connection_limits.h"

namespace vxp {

enum class Head {
  complete,   // the whole head is in the socket's buffer, unread
  too_large,  // over max_bytes or max_lines
  too_slow,   // not whole within max_time
  gone,       // the client closed (or the connection was shut down) first
};

Head wait_for_head(socket_t sock, const HeadLimits& limits);

// Sends `reply` (a whole HTTP reply, such as raw_refusal makes), ends the connection and
// closes the socket. With `drain`, the client's unread bytes are read and dropped for a
// moment (at most 200 ms), so that closing does not reset the connection and destroy the
// reply before the client has read it.
void refuse_and_close(socket_t sock, const std::string& reply, bool drain = true);

// Ends both directions of the connection; the socket stays open.
void shut_down(socket_t sock);
// Closes the socket.
void close_socket(socket_t sock);

}  // namespace vxp
