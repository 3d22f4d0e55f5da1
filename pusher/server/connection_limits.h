// The bounds that the service keeps on its connections. Plain values.
#pragma once

#include <chrono>
#include <cstddef>

namespace vxp {

// A request's head: the request line and the headers, up to the empty line.
struct HeadLimits {
  std::size_t max_bytes = 16 * 1024;  // the page's requests need about one KiB
  std::size_t max_lines = 100;
  std::chrono::milliseconds max_time{10'000};  // in all, however it trickles in
};

struct ConnectionLimits {
  std::size_t max_connections = 256;   // served at once; more are answered 503
  std::size_t max_waiting_heads = 64;  // still sending their head; more drop the oldest
  HeadLimits head;
  int backlog = 511;
  std::chrono::milliseconds read_limit{5000};  // each read, after the head
  std::chrono::milliseconds write_limit{5000};
};

}  // namespace vxp
