// A request to stop a piece of work: set once from any thread, read by the work as it goes.
// Thread-safe.
#pragma once

#include <atomic>
#include <chrono>

namespace vxp {

class CancelFlag {
 public:
  void cancel() { set_.store(true); }
  bool cancelled() const { return set_.load(); }

 private:
  std::atomic<bool> set_{false};
};

// How often work that waits on something else looks at its flag.
inline constexpr std::chrono::milliseconds CANCEL_CHECK_EVERY{50};

}  // namespace vxp
