/*
 * Counts each connection in before its task starts and out when it ends, on whichever thread it
 * ran; shutdown() waits for the count to reach zero.
 */
#include "server/thread_per_connection.h"

#include <system_error>
#include <thread>

namespace vxp {

namespace {

// Per thread, so tasks running on threads of their own never see it set.
thread_local bool refusing_here = false;

}  // namespace

ThreadPerConnection::ThreadPerConnection(ThreadStarter start) : start_(std::move(start)) {}

void ThreadPerConnection::start_detached(std::function<void()> task) {
  std::thread(std::move(task)).detach();
}

bool ThreadPerConnection::refusing() {
  return refusing_here;
}

void ThreadPerConnection::enqueue(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->active;
  }
  auto run = [state = state_](const std::function<void()>& task) {
    try {
      task();
    } catch (...) {
      // httplib handles a connection's failures itself; nothing may end the process here.
    }
    std::lock_guard<std::mutex> lock(state->mu);
    if (--state->active == 0) state->idle.notify_all();
  };
  try {
    // `fn` is copied, not moved, because the fallback below still needs it when no thread starts.
    start_([run, fn] { run(fn); });
  } catch (const std::system_error&) {
    refusing_here = true;
    run(fn);
    refusing_here = false;
  }
}

void ThreadPerConnection::shutdown() {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->idle.wait(lock, [this] { return state_->active == 0; });
}

}  // namespace vxp
