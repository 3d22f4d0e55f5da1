// The single-instance lock without a session bus: the first claim listens, later ones reach
// it and end, a dead or ended holder leaves nothing that blocks the next, and the folder must
// be private to the user.
#include "desktop/instance_lock.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

extern char** environ;

namespace vxp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstanceLockTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vxp-lock-XXXXXX";  // short: a socket path has little room
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(InstanceLockTest, LaterClaimsRaiseTheFirstAndEnd) {
  std::atomic<int> raised{0};
  InstanceLock first(dir_, [&](const std::string&) { ++raised; });
  ASSERT_EQ(first.outcome(), Claim::first);
  for (int i = 0; i < 3; i++) {
    InstanceLock later(dir_,
                       [](const std::string&) { ADD_FAILURE() << "a later instance was raised"; });
    EXPECT_EQ(later.outcome(), Claim::handed_over);
  }
  // The holder answers before it calls back; give the callback its moment.
  for (int i = 0; i < 100 && raised < 3; i++) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(raised, 3);
}

// A later launch's one-click link reaches the holder as it was given; one with a newline in it
// stays one request.
TEST_F(InstanceLockTest, ALinkIsHandedToTheHolder) {
  std::mutex mu;
  std::vector<std::string> got;
  InstanceLock first(dir_, [&](const std::string& link) {
    std::lock_guard<std::mutex> lock(mu);
    got.push_back(link);
  });
  for (const char* link : {"beatsaver://1a2b/", "beatsaver://x\nraise", ""}) {
    InstanceLock later(dir_, {}, 3s, link);
    EXPECT_EQ(later.outcome(), Claim::handed_over);
  }
  const auto count = [&] {
    std::lock_guard<std::mutex> lock(mu);
    return got.size();
  };
  for (int i = 0; i < 200 && count() < 3; i++) std::this_thread::sleep_for(10ms);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(got, (std::vector<std::string>{"beatsaver://1a2b/", "beatsaver://x raise", ""}));
}

TEST_F(InstanceLockTest, AnEndedHolderLeavesTheClaimFree) {
  { InstanceLock first(dir_, {}); }
  // Its socket file is left behind, as a killed holder leaves it.
  ASSERT_TRUE(fs::exists(dir_ / "vexmoor-push.sock"));
  InstanceLock next(dir_, {});
  EXPECT_EQ(next.outcome(), Claim::first);
  InstanceLock later(dir_, {});
  EXPECT_EQ(later.outcome(), Claim::handed_over);
}

TEST_F(InstanceLockTest, AChildOfTheHolderDoesNotKeepTheLock) {
  pid_t child = 0;
  {
    InstanceLock first(dir_, {});
    ASSERT_EQ(first.outcome(), Claim::first);
    // As adb's server outlives the request that started it.
    char sh[] = "/bin/sleep", arg[] = "5";
    char* argv[] = {sh, arg, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sh, nullptr, nullptr, argv, environ), 0);
  }
  InstanceLock next(dir_, {}, 500ms);
  EXPECT_EQ(next.outcome(), Claim::first);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(InstanceLockTest, AHolderThatDoesNotAnswerIsAFailureNotASecondInstance) {
  const int fd = ::open((dir_ / "vexmoor-push.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(InstanceLock(dir_, {}, 300ms), InstanceError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ::close(fd);
}

TEST_F(InstanceLockTest, ALinkInPlaceOfTheLockIsRefused) {
  std::ofstream(dir_ / "elsewhere") << "keep";
  fs::create_symlink(dir_ / "elsewhere", dir_ / "vexmoor-push.lock");
  EXPECT_THROW(InstanceLock(dir_, {}), std::system_error);
}

class RuntimeFolderTest : public InstanceLockTest {
 protected:
  void SetUp() override {
    InstanceLockTest::SetUp();
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    }
    fs::create_directory(dir_ / "tmp");
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TMPDIR");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    InstanceLockTest::TearDown();
  }
  fs::path own() const { return dir_ / "tmp" / ("vexmoor-push-" + std::to_string(::getuid())); }

  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(RuntimeFolderTest, ThePrivateRuntimeFolderOrOneOfItsOwn) {
  const fs::path good = dir_ / "run";
  const fs::path open = dir_ / "open";
  fs::create_directory(good);
  fs::create_directory(open);
  ::chmod(good.c_str(), 0700);
  ::chmod(open.c_str(), 0755);
  struct Case {
    const char* value;  // nullptr: unset
    fs::path want;
  } cases[] = {
      {good.c_str(), good},    {nullptr, own()}, {"", own()}, {"run", own()},  // relative
      {open.c_str(), own()},                                                   // others may enter
      {"/nonexistent", own()},
  };
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("XDG_RUNTIME_DIR", c.value, 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(runtime_folder(), c.want) << (c.value ? c.value : "(unset)");
  }
  struct stat st {};
  ASSERT_EQ(::stat(own().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RuntimeFolderTest, AFolderOfItsNameThatOthersMayWriteIsNotUsed) {
  ::unsetenv("XDG_RUNTIME_DIR");
  fs::create_directory(own());
  ::chmod(own().c_str(), 0777);
  EXPECT_THROW(runtime_folder(), std::system_error);
}

}  // namespace
}  // namespace vxp
