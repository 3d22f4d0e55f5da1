// The server-only launch, started as its own process.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "raw_connection.h"
#include "temp_dir.h"

// Spawns the PUSHSERVER program as a child process and talks to it over real sockets on port 8766.
// The tests poll with a status request until the child answers, make their checks, then stop it.
// The port is fixed, so a server left running would get in the way of the next test.
extern char** environ;

namespace vxp::testing {
namespace {

class Launch : public ::testing::Test {
 protected:
  pid_t start_server() {
    pid_t pid;
    char* argv[] = {const_cast<char*>(PUSHSERVER), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, PUSHSERVER, nullptr, nullptr, argv, environ), 0);
    return pid;
  }
  // False while nothing listens yet as well as for a reply other than 200, so callers can poll it
  // during start-up.
  static bool answers(const char* address) {
    RawConnection c(8766, address);
    if (!c.connected()) return false;
    c.send("GET /api/quest/status HTTP/1.1\r\nHost: 127.0.0.1:8766\r\nConnection: close\r\n\r\n");
    return c.read_all().rfind("HTTP/1.1 200", 0) == 0;
  }
  // Waiting after SIGTERM reaps the child, so it has ended before the next test needs the port.
  static int stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
};

TEST_F(Launch, ServesOnLoopback8766Only) {
  pid_t pid = start_server();
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    up = answers("127.0.0.1");
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Not an ASSERT, which would return before stop() and leave the server running.
  EXPECT_TRUE(up);
  // Bound to 127.0.0.1 itself, not to every address: another loopback address finds nothing.
  EXPECT_FALSE(RawConnection(8766, "127.0.0.2").connected());
  stop(pid);
}

TEST_F(Launch, ASecondCopyFailsInsteadOfSharingThePort) {
  pid_t first = start_server();
  // The first copy must hold the port before the second starts, or the second could win it.
  for (int i = 0; i < 200 && !answers("127.0.0.1"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_t second = start_server();
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(second, &status, WNOHANG) == second) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool exited = WIFEXITED(status);
  if (!exited) stop(second);
  EXPECT_TRUE(exited);
  EXPECT_NE(WEXITSTATUS(status), 0);
  stop(first);
}

}  // namespace
}  // namespace vxp::testing
