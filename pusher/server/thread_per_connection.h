// A cpp-httplib task queue that gives every connection a thread of its own, so a status
// request never waits behind installs that hold a thread for minutes. Thread-safe.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vxp {

class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override;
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
};

}  // namespace vxp
