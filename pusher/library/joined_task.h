// A function run on a thread of its own, whose result (or exception) is taken with get().
// Its destructor waits for the function to end, so anything the function uses must outlive
// the task: declare a task after what it reads. One owner; get() is called once, from the
// owner's thread.
#pragma once

#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace vxp {

template <typename T>
class JoinedTask {
 public:
  JoinedTask() = default;
  template <typename F>
  explicit JoinedTask(F&& fn) {
    start(std::forward<F>(fn));
  }
  JoinedTask(JoinedTask&&) = delete;  // the thread writes into this object
  JoinedTask& operator=(JoinedTask&&) = delete;
  ~JoinedTask() { wait(); }

  // Starts `fn` on this empty task.
  template <typename F>
  void start(F&& fn) {
    wait();
    result_.reset();
    error_ = nullptr;
    taken_ = false;
    thread_ = std::thread([this, f = std::forward<F>(fn)]() mutable { run(f); });
    started_ = true;
  }

  // True once started and until get().
  bool valid() const { return started_ && !taken_; }

  void wait() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the function and gives its result, or throws what it threw.
  T get() {
    wait();
    taken_ = true;
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<T>) return std::move(*result_);
  }

 private:
  struct Nothing {};
  using Slot = std::conditional_t<std::is_void_v<T>, Nothing, T>;

  template <typename F>
  void run(F& f) {
    try {
      if constexpr (std::is_void_v<T>) {
        f();
      } else {
        result_.emplace(f());
      }
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  std::optional<Slot> result_;
  std::exception_ptr error_;
  bool started_ = false;
  bool taken_ = false;
  std::thread thread_;  // last: started after the slots above exist
};

}  // namespace vxp
