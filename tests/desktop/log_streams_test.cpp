// The start-up stream check, run in a helper process whose standard streams are pipes to the
// test or closed. What the helper writes goes through stdio and through a child of its own
// (sh), so both the line buffering and the descriptors a child process inherits are checked.
#include "desktop/log_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/temp_folder.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;

struct Closed {
  bool in = false, out = false, err = false;
};

struct ChildRun {
  int status = -1;  // the child's exit status
  std::string out, err;
};

std::string drain(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
  ::close(fd);
  return text;
}

ChildRun run_child(Closed closed, const fs::path& log) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    if (closed.in) ::close(0);
    if (closed.out) ::close(1);
    if (closed.err) ::close(2);
    ::execl(LOG_STREAMS_CHILD, LOG_STREAMS_CHILD, log.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ChildRun run;
  run.out = drain(out[0]);
  run.err = drain(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogStreams : public testing::Test {
 protected:
  const TempFolder folder_{"vxp-log-"};
  const fs::path dir_ = folder_.path();
  const fs::path log_ = dir_ / "vexmoor-push.log";
};

struct StreamCase {
  const char* name;
  Closed closed;
  const char* in_log;  // null: no log file at all
  const char* on_out;
  const char* on_err;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class LogStreamCases : public LogStreams, public testing::WithParamInterface<StreamCase> {};

TEST_P(LogStreamCases, TheLogTakesThePlaceOfEachMissingStream) {
  const StreamCase& c = GetParam();
  ChildRun run = run_child(c.closed, log_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.on_out);
  EXPECT_EQ(run.err, c.on_err);
  if (!c.in_log) {
    EXPECT_FALSE(fs::exists(log_));
  } else {
    EXPECT_EQ(slurp(log_), c.in_log);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LogStreamCases,
    testing::Values(
        // A present stream is left as it was: a pipe stays fully buffered.
        StreamCase{"BothPresent", {}, nullptr, "child out\nout line\n", "err line\nchild err\n"},
        StreamCase{
            "OutputMissing", {.out = true}, "out line\nchild out\n", "", "err line\nchild err\n"},
        StreamCase{
            "ErrorMissing", {.err = true}, "err line\nchild err\n", "child out\nout line\n", ""},
        // Line by line, in the order written: neither stream holds a line back.
        StreamCase{"BothMissing",
                   {.out = true, .err = true},
                   "out line\nerr line\nchild out\nchild err\n",
                   "",
                   ""},
        // open() hands back descriptor 0 here; standard input must stay missing.
        StreamCase{"InputAndOutputMissing",
                   {.in = true, .out = true},
                   "out line\nchild out\n",
                   "",
                   "err line\nchild err\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogStreams, LaterRunsAppendAndTheFileIsPrivate) {
  const mode_t old = ::umask(0);
  ASSERT_EQ(run_child({.out = true, .err = true}, log_).status, 0);
  ::umask(old);
  ASSERT_EQ(run_child({.err = true}, log_).status, 0);
  EXPECT_EQ(slurp(log_),
            "out line\nerr line\nchild out\nchild err\n"
            "err line\nchild err\n");
  EXPECT_EQ(fs::status(log_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Someone else may plant anything at the fixed name in the shared temporary folder.
struct Planted {
  const char* name;
  void (*plant)(const fs::path& log, const fs::path& dir);
};

void PrintTo(const Planted& c, std::ostream* os) {
  *os << c.name;
}

class LogStreamRefusals : public LogStreams, public testing::WithParamInterface<Planted> {};

TEST_P(LogStreamRefusals, AnythingButARegularFileIsRefused) {
  GetParam().plant(log_, dir_);
  ChildRun run = run_child({.err = true}, log_);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  // A victim's file behind a link is left untouched.
  if (fs::exists(dir_ / "victim")) {
    EXPECT_EQ(slurp(dir_ / "victim"), "precious\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plants, LogStreamRefusals,
    testing::Values(
        Planted{"LinkToAFile",
                [](const fs::path& log, const fs::path& dir) {
                  std::ofstream(dir / "victim") << "precious\n";
                  fs::create_symlink(dir / "victim", log);
                }},
        Planted{"DanglingLink",
                [](const fs::path& log, const fs::path& dir) {
                  fs::create_symlink(dir / "victim-to-be", log);
                }},
        // Opening a FIFO for writing would block without a reader.
        Planted{"Fifo", [](const fs::path& log, const fs::path&) { ::mkfifo(log.c_str(), 0666); }},
        Planted{"Folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogStreams, ADanglingLinkCreatesNothingAtItsTarget) {
  fs::create_symlink(dir_ / "created-by-us", log_);
  EXPECT_EQ(run_child({.out = true}, log_).status, 3);
  EXPECT_FALSE(fs::exists(dir_ / "created-by-us"));
}

}  // namespace
}  // namespace vxp
