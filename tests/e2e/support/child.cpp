/*
 * Spawns a program with its output on a pipe, hands that output out line by line under a deadline,
 * and ends the process in two steps. Bytes read beyond a line wait in pending_ for the next call,
 * and out_ is -1 once the pipe is closed. reaped_ records that waitpid() has collected the child:
 * from then on its pid may belong to another process and must not be signalled.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vxp::e2e {

Child::Child(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  int p[2];
  // O_CLOEXEC keeps both ends out of other children; the copy that dup2 puts on descriptor 1 does
  // not inherit the flag.
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  // posix_spawn returns the error number itself. The destructor does not run when a constructor
  // throws, so the read end is closed here.
  if (rc != 0) {
    ::close(p[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  out_ = p[0];
}

Child::~Child() {
  stop();
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Lines already in pending_ are still served after stop() has closed out_, since the search
    // above comes first.
    if (out_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd pfd{out_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      return std::nullopt;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

bool Child::running() {
  if (reaped_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void Child::stop() {
  if (pid_ > 0 && running()) {
    ::kill(pid_, SIGTERM);
    // 100 rounds of 10 ms give the child about a second.
    for (int i = 0; i < 100 && running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
  }
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
}

}  // namespace vxp::e2e
