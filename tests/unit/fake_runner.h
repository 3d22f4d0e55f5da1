// A ProcessRunner that records every argument vector and answers from a script.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "headset/process.h"

namespace vxp::testing {

class FakeRunner : public ProcessRunner {
 public:
  using Script = std::function<ProcessResult(const std::vector<std::string>& argv)>;
  explicit FakeRunner(Script script) : script_(std::move(script)) {}

  using ProcessRunner::run;
  // The three lists grow together under one lock, so index i in calls(), timeouts() and options()
  // is the same run. The script is called after the lock is let go, so it may itself ask for
  // calls(). Runs on several threads can then be inside the script at once.
  ProcessResult run(const std::vector<std::string>& argv, const RunOptions& options) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back(argv);
      timeouts_.push_back(options.timeout);
      options_.push_back(options);
    }
    return script_(argv);
  }

  std::vector<std::vector<std::string>> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  std::vector<std::chrono::milliseconds> timeouts() const {
    std::lock_guard<std::mutex> lock(mu_);
    return timeouts_;
  }
  bool has_terminal() const override { return terminal; }
  // Read without the lock, so a test sets it before other threads use the runner.
  bool terminal = true;  // a runner that can give a terminal, as on POSIX

  std::vector<RunOptions> options() const {
    std::lock_guard<std::mutex> lock(mu_);
    return options_;
  }

 private:
  Script script_;
  mutable std::mutex mu_;
  std::vector<std::vector<std::string>> calls_;
  std::vector<std::chrono::milliseconds> timeouts_;
  std::vector<RunOptions> options_;
};

}  // namespace vxp::testing
