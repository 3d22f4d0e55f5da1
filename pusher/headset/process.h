// Runs one child process from an argument vector, with a time limit, capturing both streams.
// ProcessRunner implementations are stateless and safe to call from many threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_flag.h"

namespace vxp {

// The outcome of a child that ended within its limit, whatever its exit status.
// (The members are not called stdout/stderr: those are macros in <cstdio>.)
struct ProcessResult {
  int returncode = 0;  // exit status; a child killed by a signal gives 128 + the signal
  std::string std_out;
  std::string std_err;
};

// The child outlasted its limit; it has been killed and reaped.
class ProcessTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The child was stopped because its run was cancelled (RunOptions::cancel); it has been killed
// and reaped.
class ProcessCancelled : public std::runtime_error {
 public:
  ProcessCancelled() : std::runtime_error("cancelled") {}
};

// The program could not be started at all (missing, not executable, a folder, ...).
class ProcessStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How one child is run beyond its argument vector.
struct RunOptions {
  explicit RunOptions(std::chrono::milliseconds limit) : timeout(limit) {}

  std::chrono::milliseconds timeout;  // from the start; the child is killed once it passes
  // Killed as well when neither stream has printed anything for this long (zero: no limit).
  std::chrono::milliseconds idle_timeout{0};
  // Standard output is a pseudo-terminal, not a pipe: some tools (adb push) print their
  // progress only to a terminal. TERM is set for the child when it has none or "dumb".
  // Honoured only by a runner whose has_terminal() is true; others give a pipe.
  bool output_to_terminal = false;
  // Called with each piece of standard output as it arrives, before newlines are changed;
  // from the calling thread.
  std::function<void(std::string_view)> on_output;
  // False: standard output goes to on_output only and the result's std_out stays empty, so
  // a long stream (a backup) is never held whole in memory.
  bool keep_output = true;
  // Looked at every CANCEL_CHECK_EVERY while the child runs: once set, the child is killed and
  // ProcessCancelled thrown, another thread's way to end a long run. Null: never cancelled.
  const CancelFlag* cancel = nullptr;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Runs argv[0] with the arguments argv[1..], no shell, environment and working folder
  // inherited, standard input from the null device. Both streams are read whole and apart;
  // CR LF and lone CR are returned as LF. Throws ProcessTimeout, ProcessCancelled or
  // ProcessStartError.
  virtual ProcessResult run(const std::vector<std::string>& argv, const RunOptions& options) = 0;

  ProcessResult run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    return run(argv, RunOptions{timeout});
  }

  // Whether output_to_terminal gives the child a terminal (POSIX), not a pipe (Windows).
  virtual bool has_terminal() const { return false; }
};

// The platform's real runner.
ProcessRunner& system_runner();

// This process's id, as the system numbers processes.
long current_process_id();

// CR LF and lone CR become LF.
std::string normalize_newlines(std::string text);

}  // namespace vxp
