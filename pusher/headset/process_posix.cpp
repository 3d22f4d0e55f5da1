// The POSIX child-process runner: posix_spawn, then poll() on both pipes (or a pseudo-terminal
// for standard output) and a pidfd.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/eintr.h"
#include "base/scoped_fd.h"
#include "headset/process.h"

extern char** environ;

namespace vxp {
namespace {

using Clock = std::chrono::steady_clock;

// After the child has exited, a descendant it left running (adb's own server, say) may still
// hold our pipes open. We never wait for that: once the child is gone we read what is already
// buffered and stop after this much silence.
constexpr std::chrono::milliseconds QUIET_AFTER_EXIT{50};

void make_pipe(ScopedFd& read_end, ScopedFd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) {
    throw ProcessStartError(std::string("pipe: ") + std::strerror(errno));
  }
  read_end.reset(p[0]);
  write_end.reset(p[1]);
}

// A pseudo-terminal in raw mode, so that what the child writes arrives unchanged. The child
// gets the slave end as its standard output; the master end is read like a pipe (once every
// slave end is closed, reading it fails with EIO, which ends it like end-of-file).
void make_terminal(ScopedFd& master, ScopedFd& slave) {
  master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  char name[128];
  if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
      ::ptsname_r(master.get(), name, sizeof name) != 0) {
    throw ProcessStartError(std::string("pseudo-terminal: ") + std::strerror(errno));
  }
  slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.valid()) {
    throw ProcessStartError(std::string("pseudo-terminal: ") + std::strerror(errno));
  }
  termios mode{};
  if (::tcgetattr(slave.get(), &mode) == 0) {
    ::cfmakeraw(&mode);
    ::tcsetattr(slave.get(), TCSANOW, &mode);
  }
}

// The inherited environment with a TERM that tools take for a terminal that can redraw a
// line (without one, adb prints no progress).
std::vector<std::string> terminal_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "TERM=", 5) != 0) env.emplace_back(*e);
  }
  const char* term = ::getenv("TERM");
  const bool usable = term && *term && std::strcmp(term, "dumb") != 0;
  env.push_back(std::string("TERM=") + (usable ? term : "xterm"));
  return env;
}

int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Owns the spawn attributes and file actions for one child.
class SpawnSetup {
 public:
  SpawnSetup(int out_fd, int err_fd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions_, err_fd, 2);
    // Nothing else of ours reaches the child: not another request's pipes, not the
    // listening socket (a long-lived adb server would otherwise keep the port bound).
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    // The child's signals as the service found them. The service changes one: it ignores
    // SIGPIPE (the HTTP library does, so that a client gone never ends the process), which the
    // child gets back at its default. Handlers go back to their defaults at exec by themselves,
    // and signals ignored when the service started stay ignored, as a shell passes them on
    // (nohup). Resetting every signal instead would cost each child a call for each.
    sigset_t empty, changed;
    sigemptyset(&empty);
    sigemptyset(&changed);
    sigaddset(&changed, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &empty);
    posix_spawnattr_setsigdefault(&attr_, &changed);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

class PosixRunner : public ProcessRunner {
 public:
  using ProcessRunner::run;
  bool has_terminal() const override { return true; }
  ProcessResult run(const std::vector<std::string>& argv, const RunOptions& options) override {
    if (argv.empty() || argv[0].empty()) throw ProcessStartError("no program to run");
    const auto deadline = Clock::now() + options.timeout;
    const auto idle_limit = options.idle_timeout;

    ScopedFd out_r, out_w, err_r, err_w;
    if (options.output_to_terminal) {
      make_terminal(out_r, out_w);
    } else {
      make_pipe(out_r, out_w);
    }
    make_pipe(err_r, err_w);

    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    const bool own_env = options.output_to_terminal;
    std::vector<std::string> env_text;
    std::vector<char*> cenv;
    if (own_env) {
      env_text = terminal_environment();
      for (auto& e : env_text) cenv.push_back(e.data());
      cenv.push_back(nullptr);
    }

    pid_t pid = -1;
    {
      SpawnSetup setup(out_w.get(), err_w.get());
      // glibc reports a failed exec (missing, not executable, a folder) as the return value.
      int rc = ::posix_spawn(&pid, cargv[0], setup.actions(), setup.attr(), cargv.data(),
                             own_env ? cenv.data() : environ);
      if (rc != 0) {
        throw ProcessStartError("cannot start " + argv[0] + ": " + std::strerror(rc));
      }
    }
    out_w.reset();
    err_w.reset();

    ScopedFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ProcessResult result;
    bool exited = false;
    int status = 0;
    Clock::time_point last_activity{};
    Clock::time_point last_output = Clock::now();
    auto kill_and_reap = [&] {
      ::kill(pid, SIGKILL);
      retry_on_eintr([&] { return ::waitpid(pid, &status, 0); });
    };

    auto reap_if_done = [&] {
      if (exited) return;
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        exited = true;
        last_activity = Clock::now();
        pidfd.reset();
      }
    };

    char buf[65536];
    for (;;) {
      reap_if_done();
      const bool streams_open = out_r.valid() || err_r.valid();
      const auto now = Clock::now();
      if (exited && (!streams_open || now - last_activity >= QUIET_AFTER_EXIT)) break;
      const bool stalled = !exited && idle_limit.count() > 0 && now - last_output >= idle_limit;
      if (!exited && options.cancel && options.cancel->cancelled()) {
        kill_and_reap();
        throw ProcessCancelled();
      }
      if (now >= deadline || stalled) {
        if (!exited) kill_and_reap();
        throw ProcessTimeout(argv[0] + (stalled ? " printed nothing for too long"
                                                : " did not finish within its time limit"));
      }

      auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      if (!exited && idle_limit.count() > 0) {
        wait = std::min(
            wait, std::chrono::ceil<std::chrono::milliseconds>(last_output + idle_limit - now));
      }
      if (exited) {
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(QUIET_AFTER_EXIT -
                                                                           (now - last_activity)));
      }
      if (!exited && !pidfd.valid()) {
        wait = std::min(wait, std::chrono::milliseconds(10));  // no pidfd: poll for the exit
      }
      if (!exited && options.cancel) wait = std::min(wait, CANCEL_CHECK_EVERY);

      pollfd fds[3];
      int n = 0;
      int out_i = -1, err_i = -1;
      if (out_r.valid()) fds[out_i = n++] = {out_r.get(), POLLIN, 0};
      if (err_r.valid()) fds[err_i = n++] = {err_r.get(), POLLIN, 0};
      if (!exited && pidfd.valid()) fds[n++] = {pidfd.get(), POLLIN, 0};  // wakes us at exit
      int pr = ::poll(fds, n, static_cast<int>(std::max<int64_t>(wait.count(), 0)));
      if (pr < 0) {
        if (errno == EINTR) continue;
        kill_and_reap();
        throw ProcessStartError(std::string("poll: ") + std::strerror(errno));
      }
      auto drain = [&](int idx, ScopedFd& fd, std::string& into) -> std::string_view {
        if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return {};
        ssize_t got = retry_on_eintr([&] { return ::read(fd.get(), buf, sizeof buf); });
        if (got > 0) {
          if (&into != &result.std_out || options.keep_output) {
            into.append(buf, static_cast<size_t>(got));
          }
          last_output = Clock::now();
          if (exited) last_activity = last_output;
          return {buf, static_cast<size_t>(got)};
        }
        // EIO too: a terminal whose every slave end has closed.
        if (got == 0 || errno != EAGAIN) fd.reset();
        return {};
      };
      if (auto piece = drain(out_i, out_r, result.std_out); !piece.empty() && options.on_output) {
        try {
          options.on_output(piece);
        } catch (...) {
          kill_and_reap();
          throw;
        }
      }
      drain(err_i, err_r, result.std_err);
    }

    result.returncode = exit_code(status);
    result.std_out = normalize_newlines(std::move(result.std_out));
    result.std_err = normalize_newlines(std::move(result.std_err));
    return result;
  }
};

}  // namespace

long current_process_id() {
  return static_cast<long>(::getpid());
}

ProcessRunner& system_runner() {
  static PosixRunner runner;
  return runner;
}

}  // namespace vxp
