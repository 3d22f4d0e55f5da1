// A background child process that a test started and must stop: the fake headset, a pending
// `adb connect`, the pushserver program. Not shared between threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vxp::e2e {

class Child {
 public:
  // Starts argv[0] (a path) with the process's environment, standard input from /dev/null,
  // standard output to a pipe read by read_line(), standard error to `log` (appended).
  Child(const std::vector<std::string>& argv, const std::filesystem::path& log);
  ~Child();  // stop()
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of standard output without its line end; nothing at end of file or after
  // `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }
  // True while the child has not ended.
  bool running();
  // SIGTERM, then SIGKILL if it has not ended within a second; reaps it. Idempotent.
  void stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  bool reaped_ = false;
};

}  // namespace vxp::e2e
