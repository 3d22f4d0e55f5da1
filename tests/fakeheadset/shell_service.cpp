#include "shell_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/eintr.h"

extern char** environ;

namespace fakeheadset {

namespace {

// The shell protocol's packet ids.
constexpr char ID_STDOUT = 1;
constexpr char ID_STDERR = 2;
constexpr char ID_EXIT = 3;

std::string packet(char id, std::string_view data) {
  std::string out(1, id);
  put_u32(out, static_cast<uint32_t>(data.size()));
  out += data;
  return out;
}

struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;  // -1 when standard error shares the output pipe
};

// Starts the sandboxed shell with standard input from /dev/null. Without the framed protocol
// both streams go into one pipe, as on a headset without shell_v2.
bool spawn_shell(const std::vector<std::string>& argv, bool separate_stderr, Child& child) {
  int out[2], err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  if (separate_stderr && ::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, separate_stderr ? err[1] : out[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  const int rc = ::posix_spawnp(&child.pid, cargv[0], &fa, &attr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    if (err[0] >= 0) ::close(err[0]);
    return false;
  }
  child.out = out[0];
  child.err = err[0];
  return true;
}

int wait_exit(pid_t pid) {
  int status = 0;
  vxp::retry_on_eintr([&] { return ::waitpid(pid, &status, 0); });
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Applies the exec-out faults to the next piece of the stream: past --hold-exec-after only what
// comes before that point is sent, then /sdcard/.exec-held is left (for a test to wait for) and
// nothing more goes until the host closes the stream; past --cut-exec-after the whole
// connection is cut, as a pulled cable. False when the stream is to end.
bool exec_may_send(Device& device, Stream& stream, std::string_view& data) {
  static std::atomic<uint64_t> sent{0};
  if (device.options.hold_exec_after) {
    const uint64_t before = sent.fetch_add(data.size());
    const uint64_t limit = *device.options.hold_exec_after;
    if (before + data.size() > limit) {
      if (before < limit) stream.write(data.substr(0, limit - before));
      if (auto marker = device.host_path("/sdcard/.exec-held")) std::ofstream(*marker) << "held\n";
      while (!stream.closed()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return false;
    }
  }
  if (device.count_exec_and_check_cut(data.size())) {
    stream.cut_connection();
    return false;
  }
  return true;
}

}  // namespace

std::optional<ShellRequest> parse_shell_service(const std::string& name) {
  if (name.rfind("shell:", 0) == 0) return ShellRequest{false, name.substr(6)};
  if (name.rfind("exec:", 0) == 0) return ShellRequest{false, name.substr(5), true};
  if (name.rfind("shell,", 0) != 0) return std::nullopt;
  const size_t colon = name.find(':');
  if (colon == std::string::npos) return std::nullopt;
  ShellRequest r{false, name.substr(colon + 1)};
  const std::string args = name.substr(6, colon - 6);
  size_t start = 0;
  while (start <= args.size()) {
    size_t comma = args.find(',', start);
    if (comma == std::string::npos) comma = args.size();
    if (args.compare(start, comma - start, "v2") == 0) r.v2 = true;
    start = comma + 1;
  }
  return r;
}

std::vector<std::string> sandbox_argv(const Device& device, const std::string& command) {
  // The root is built from parts because /sdcard does not exist on the host.
  // clang-format off
  std::vector<std::string> argv{
      "bwrap",
      "--ro-bind", "/usr", "/usr",
      "--symlink", "usr/bin", "/bin",
      "--symlink", "usr/lib", "/lib",
      "--symlink", "usr/lib64", "/lib64",
      "--symlink", "usr/sbin", "/sbin",
      "--ro-bind", "/etc", "/etc",
      "--dev", "/dev",
      "--proc", "/proc",
      "--tmpfs", "/tmp",
      "--bind", device.options.sdcard.string(), "/sdcard"};
  for (const auto& ro : device.options.readonly) {
    if (auto host = device.host_path(ro)) argv.insert(argv.end(), {"--ro-bind-try", host->string(), ro});
  }
  argv.insert(argv.end(), {
      "--ro-bind", device.fakebin.string(), "/system/bin",
      "--unshare-pid", "--die-with-parent",
      "--chdir", "/",
      "--clearenv",
      "--setenv", "PATH", "/system/bin:/usr/bin:/bin",
      "--setenv", "HOME", "/",
      "--", "/system/bin/sh", "-c", command});
  // clang-format on
  return argv;
}

void serve_shell(Device& device, Stream& stream, const ShellRequest& request) {
  Child child;
  if (!spawn_shell(sandbox_argv(device, request.command), request.v2, child)) {
    const std::string msg = "fakeheadset: cannot start the shell\n";
    stream.write(request.v2 ? packet(ID_STDERR, msg) + packet(ID_EXIT, "\x7f") : msg);
    return;
  }
  pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  const nfds_t nfds = child.err >= 0 ? 2 : 1;
  int open_pipes = static_cast<int>(nfds);
  bool host_gone = false;
  char buf[64 * 1024];
  while (open_pipes > 0) {
    if (stream.closed()) {
      host_gone = true;
      break;
    }
    // A short wait, so that a host that closes the stream is noticed and the child killed.
    if (::poll(fds, nfds, 50) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < nfds; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = vxp::retry_on_eintr([&] { return ::read(fds[i].fd, buf, sizeof buf); });
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
        continue;
      }
      std::string_view data(buf, static_cast<size_t>(n));
      if (request.exec && !exec_may_send(device, stream, data)) {
        host_gone = true;
        break;
      }
      const bool ok = request.v2 ? stream.write(packet(i == 0 ? ID_STDOUT : ID_STDERR, data))
                                 : stream.write(data);
      if (!ok) host_gone = true;
    }
    if (host_gone) break;
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  if (host_gone) ::kill(child.pid, SIGKILL);
  const int code = wait_exit(child.pid);
  if (request.v2 && !host_gone)
    stream.write(packet(ID_EXIT, std::string(1, static_cast<char>(code))));
}

}  // namespace fakeheadset
