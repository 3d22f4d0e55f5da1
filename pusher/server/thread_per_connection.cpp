#include "server/thread_per_connection.h"

#include <thread>

namespace vxp {

void ThreadPerConnection::enqueue(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->active;
  }
  std::thread([state = state_, fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
      // httplib handles a connection's failures itself; nothing may end the process here.
    }
    std::lock_guard<std::mutex> lock(state->mu);
    if (--state->active == 0) state->idle.notify_all();
  }).detach();
}

void ThreadPerConnection::shutdown() {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->idle.wait(lock, [this] { return state_->active == 0; });
}

}  // namespace vxp
