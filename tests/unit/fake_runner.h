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

  ProcessResult run(const std::vector<std::string>& argv,
                    std::chrono::milliseconds timeout) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back(argv);
      timeouts_.push_back(timeout);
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

 private:
  Script script_;
  mutable std::mutex mu_;
  std::vector<std::vector<std::string>> calls_;
  std::vector<std::chrono::milliseconds> timeouts_;
};

}  // namespace vxp::testing
