#include "headset/process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "temp_dir.h"

namespace vxp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::TempDir;

ProcessResult sh(const std::string& script, std::chrono::milliseconds limit = 10s) {
  return system_runner().run({"/bin/sh", "-c", script}, limit);
}

TEST(ProcessRunner, CapturesBothStreamsApartAndTheExitStatus) {
  auto r = sh("printf out; printf err >&2; exit 3");
  EXPECT_EQ(r.std_out, "out");
  EXPECT_EQ(r.std_err, "err");
  EXPECT_EQ(r.returncode, 3);
}

// A run cancelled from another thread ends at once, its child killed, whether the child prints
// or stays silent (a copy that stalls prints nothing).
TEST(ProcessRunner, ACancelledRunKillsItsChildAndEndsAtOnce) {
  struct Case {
    const char* script;
    bool prints;
  };
  for (const Case c :
       {Case{"exec sleep 30", false}, Case{"while :; do echo x; sleep 0.01; done", true}}) {
    const char* script = c.script;
    SCOPED_TRACE(script);
    CancelFlag flag;
    RunOptions options(30s);
    options.cancel = &flag;
    options.output_to_terminal = true;
    std::atomic<bool> started{false};
    options.on_output = [&](std::string_view) { started = true; };
    std::thread canceller([&] {
      // The printing child is cancelled once it is seen running; the silent one at once.
      const auto give_up = Clock::now() + 10s;
      while (c.prints && !started && Clock::now() < give_up) std::this_thread::sleep_for(5ms);
      flag.cancel();
    });
    const auto t0 = Clock::now();
    EXPECT_THROW(system_runner().run({"/bin/sh", "-c", script}, options), ProcessCancelled);
    canceller.join();
    EXPECT_LT(Clock::now() - t0, 5s);
  }
  // A flag set before the start never lets the child run on.
  CancelFlag set;
  set.cancel();
  RunOptions options(30s);
  options.cancel = &set;
  EXPECT_THROW(system_runner().run({"/bin/sh", "-c", "exec sleep 30"}, options), ProcessCancelled);
}

TEST(ProcessRunner, PassesArgumentsUnchangedWithoutAShell) {
  auto r = system_runner().run({"/usr/bin/printf", "[%s]", "a b", "it's", "$HOME", "*"}, 10s);
  EXPECT_EQ(r.std_out, "[a b][it's][$HOME][*]");
}

TEST(ProcessRunner, ReadsOutputLargerThanAPipeOnBothStreamsWithoutDeadlock) {
  // 4 MiB on each stream, interleaved: a runner that drains one stream at a time blocks.
  auto r =
      sh("i=0; while [ $i -lt 64 ]; do head -c 65536 /dev/zero | tr '\\0' a; "
         "head -c 65536 /dev/zero | tr '\\0' b >&2; i=$((i+1)); done",
         120s);  // 256 short-lived processes: slow on a loaded machine, and no limit is tested
  EXPECT_EQ(r.std_out.size(), 64u * 65536u);
  EXPECT_EQ(r.std_err.size(), 64u * 65536u);
  EXPECT_EQ(r.std_out.find_first_not_of('a'), std::string::npos);
  EXPECT_EQ(r.std_err.find_first_not_of('b'), std::string::npos);
}

TEST(ProcessRunner, StandardInputIsTheNullDevice) {
  auto r = system_runner().run({"/bin/cat"}, 5s);
  EXPECT_EQ(r.std_out, "");
  EXPECT_EQ(r.returncode, 0);
}

TEST(ProcessRunner, KillsAChildThatOutlivesItsLimit) {
  TempDir dir;
  auto pid_file = dir.path() / "pid";
  auto start = Clock::now();
  EXPECT_THROW(sh("echo $$ > '" + pid_file.string() + "'; exec sleep 30", 300ms), ProcessTimeout);
  EXPECT_LT(Clock::now() - start, 2s);
  std::string pid;
  std::ifstream(pid_file) >> pid;
  ASSERT_FALSE(pid.empty());
  // Killed and reaped: the process no longer exists, not even as a zombie.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid));
}

TEST(ProcessRunner, ReturnsWhenTheChildEndsEvenIfADescendantKeepsThePipesOpen) {
  // adb starts its own background server that lives on after the command.
  auto start = Clock::now();
  auto r = sh("sleep 5 & echo started", 10s);
  EXPECT_EQ(r.std_out, "started\n");
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(ProcessRunner, ReadsCrLfAndLoneCrAsLf) {
  auto r = sh("printf 'a\\r\\nb\\rc\\n'; printf 'x\\r\\n' >&2");
  EXPECT_EQ(r.std_out, "a\nb\nc\n");
  EXPECT_EQ(r.std_err, "x\n");
}

TEST(ProcessRunner, ReportsASignalDeathAsNonZero) {
  auto r = sh("kill -9 $$");
  EXPECT_NE(r.returncode, 0);
}

// A field of /proc/<pid>/status that holds a signal mask, from a copy of that file.
unsigned long long signal_mask(const std::string& status, const std::string& field) {
  const auto at = status.find("\n" + field + ":\t");
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + field.size() + 3, 16), nullptr, 16);
}

// The child gets back the signal the service changes (SIGPIPE, ignored), keeps one ignored
// before the service started (as under nohup), loses the handlers at exec and starts with
// nothing blocked, whatever the calling thread blocks.
TEST(ProcessRunner, ChildSignalsAreAsTheServiceFoundThem) {
  struct sigaction ignore {
  }, handle{}, old_pipe{}, old_hup{}, old_usr1{};
  ignore.sa_handler = SIG_IGN;
  handle.sa_handler = [](int) {};
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  ::sigaction(SIGHUP, &ignore, &old_hup);
  ::sigaction(SIGUSR1, &handle, &old_usr1);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  auto r = system_runner().run({"/bin/cat", "/proc/self/status"}, 10s);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);

  auto bit = [](int sig) { return 1ull << (sig - 1); };
  const auto ignored = signal_mask(r.std_out, "SigIgn");
  ASSERT_NE(ignored, ~0ull) << r.std_out;
  EXPECT_EQ(ignored & bit(SIGPIPE), 0u);
  EXPECT_NE(ignored & bit(SIGHUP), 0u);
  EXPECT_EQ(signal_mask(r.std_out, "SigCgt"), 0u);
  EXPECT_EQ(signal_mask(r.std_out, "SigBlk"), 0u);
}

TEST(ProcessRunner, StartFailuresAreTheirOwnKind) {
  TempDir dir;
  auto not_exec = dir.path() / "tool";
  testing::write_file(not_exec, "#!/bin/sh\necho hi\n");
  ::chmod(not_exec.c_str(), 0644);
  auto folder = dir.path() / "folder";
  std::filesystem::create_directory(folder);
  for (const auto& program :
       {(dir.path() / "missing").string(), not_exec.string(), folder.string(), std::string()}) {
    SCOPED_TRACE(program);
    EXPECT_THROW(system_runner().run({program}, 5s), ProcessStartError);
  }
}

TEST(ProcessRunner, ManyRunsAtOnceKeepTheirOutputApart) {
  std::vector<std::thread> threads;
  std::vector<std::string> outs(16);
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] { outs[i] = sh("echo " + std::to_string(i)).std_out; });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(outs[i], std::to_string(i) + "\n");
}

// Standard output on a pseudo-terminal: the child sees a terminal (with a usable TERM even
// when the service has none), stderr stays a pipe apart, and the output arrives as written.
TEST(ProcessRunner, OutputToATerminal) {
  const char* script =
      "[ -t 1 ] && echo tty; [ -t 2 ] || echo err-pipe >&2; echo \"TERM=$TERM\"; "
      "printf 'a\\rb\\033[K\\n'";
  for (const char* term : {"", "dumb", "vt100"}) {
    SCOPED_TRACE(term);
    const char* saved = ::getenv("TERM");
    std::string keep = saved ? saved : "";
    ::setenv("TERM", term, 1);
    std::string pieces;
    RunOptions o{10s};
    o.output_to_terminal = true;
    o.on_output = [&](std::string_view piece) { pieces += piece; };
    auto r = system_runner().run({"/bin/sh", "-c", script}, o);
    saved ? ::setenv("TERM", keep.c_str(), 1) : ::unsetenv("TERM");
    const std::string want_term = *term && std::string(term) != "dumb" ? term : "xterm";
    EXPECT_EQ(r.std_out, "tty\nTERM=" + want_term + "\na\nb\033[K\n");
    EXPECT_EQ(r.std_err, "err-pipe\n");
    EXPECT_EQ(pieces, "tty\nTERM=" + want_term + "\na\rb\033[K\n") << "unchanged, in raw mode";
  }
  // A pipe is still a pipe, and the environment is passed as it is.
  auto r = sh("[ -t 1 ] || echo pipe");
  EXPECT_EQ(r.std_out, "pipe\n");
}

TEST(ProcessRunner, TerminalOutputLeftUnreadAtExitIsNotLost) {
  RunOptions o{10s};
  o.output_to_terminal = true;
  auto r = system_runner().run({"/bin/sh", "-c", "head -c 200000 /dev/zero | tr '\\0' x"}, o);
  EXPECT_EQ(r.std_out.size(), 200000u);
}

// A child that keeps printing lives on past the idle limit; one that falls silent is killed
// once the limit has passed, though its overall limit is far off.
// The silence limit is ten times the pause between a talking child's lines, so that a busy
// machine does not stretch a pause past it; the talking child outlasts it in all.
TEST(ProcessRunner, IdleLimitKillsOnlyASilentChild) {
  RunOptions o{20s};
  o.idle_timeout = 1s;
  auto start = Clock::now();
  auto r = system_runner().run(
      {"/bin/sh", "-c", "i=0; while [ $i -lt 12 ]; do i=$((i + 1)); echo $i; sleep 0.1; done"}, o);
  EXPECT_EQ(r.std_out, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n");
  EXPECT_GT(Clock::now() - start, o.idle_timeout);

  start = Clock::now();
  EXPECT_THROW(system_runner().run({"/bin/sh", "-c", "echo once; exec sleep 30"}, o),
               ProcessTimeout);
  // Ended by the silence, not by the limit in all (20 s).
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_GE(Clock::now() - start, o.idle_timeout);
  // Standard error counts as a sign of life too.
  EXPECT_NO_THROW(system_runner().run(
      {"/bin/sh", "-c", "i=0; while [ $i -lt 12 ]; do i=$((i + 1)); echo $i >&2; sleep 0.1; done"},
      o));
}

TEST(ProcessRunner, AThrowingOutputCallbackEndsTheChild) {
  RunOptions o{20s};
  o.on_output = [](std::string_view) { throw std::runtime_error("enough"); };
  auto start = Clock::now();
  EXPECT_THROW(system_runner().run({"/bin/sh", "-c", "echo go; exec sleep 30"}, o),
               std::runtime_error);
  EXPECT_LT(Clock::now() - start, 3s);
}

struct NewlineCase {
  std::string in, out;
};

TEST(NormalizeNewlines, Table) {
  for (const auto& c : std::vector<NewlineCase>{{"", ""},
                                                {"a\r\n", "a\n"},
                                                {"a\r", "a\n"},
                                                {"\r\r\n", "\n\n"},
                                                {"a\n\r", "a\n\n"},
                                                {"no newline", "no newline"}}) {
    EXPECT_EQ(normalize_newlines(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace vxp
