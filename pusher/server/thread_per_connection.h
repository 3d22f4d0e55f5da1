// A cpp-httplib task queue that gives every connection a thread of its own, so a status
// request never waits behind installs that hold a thread for minutes. When no thread can be
// started (a process limit), the task runs at once on the caller's thread with refusing()
// true, so that it turns its connection away instead of serving it. Thread-safe.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vxp {

class ThreadPerConnection : public httplib::TaskQueue {
 public:
  // Starts `task` on a new thread, or throws std::system_error; tests pass one that fails.
  using ThreadStarter = std::function<void(std::function<void()> task)>;
  explicit ThreadPerConnection(ThreadStarter start = start_detached);

  void enqueue(std::function<void()> fn) override;
  // True inside a task that runs without a thread of its own.
  static bool refusing();
  // Waits until every connection's thread has finished.
  void shutdown() override;

 private:
  // Shared with the threads, so the last one may finish after the queue is gone.
  struct State {
    std::mutex mu;
    std::condition_variable idle;
    size_t active = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  ThreadStarter start_;

  static void start_detached(std::function<void()> task);
};

}  // namespace vxp
