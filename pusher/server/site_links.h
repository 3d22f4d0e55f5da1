// One-click links waiting for the page: handed over by a later launch (or the app's own
// command line), taken by the page, which queues their installs: maps' keys and playlists'
// addresses (checked when the page asks for the playlist). At most MAX_WAITING of each wait; a
// link that is neither is kept only as a refusal to show. Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vxp {

struct WaitingLinks {
  std::vector<std::string> keys;       // in the order they came
  std::vector<std::string> playlists;  // the addresses of bsplaylist://playlist/<address>
  std::vector<std::string> refused;  // the links that were no key, or came when the queue was full
};

class SiteLinks {
 public:
  static constexpr size_t MAX_WAITING = 50;

  // Takes note of one link. False when it is refused (neither kind, or the queue is full).
  bool add(const std::string& link);
  // Everything waiting, handed over once.
  WaitingLinks take();

 private:
  std::mutex mu_;
  WaitingLinks waiting_;
};

}  // namespace vxp
