// pick_port against real loopback sockets; no fixed port is used, so tests may run side by side.
#include "desktop/port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/scoped_fd.h"

namespace vxp {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A listening socket on a port the system chose.
ScopedFd listener(bool reuse = false) {
  ScopedFd s(::socket(AF_INET, SOCK_STREAM, 0));
  int yes = 1;
  if (reuse) ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a = loopback(0);
  EXPECT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(s.get(), 4), 0);
  return s;
}

// Whether a plain socket can bind the port now, as the service will right after the probe.
bool bindable(int port) {
  ScopedFd s(::socket(AF_INET, SOCK_STREAM, 0));
  int yes = 1;
  ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a = loopback(port);
  return ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

int free_port() {
  ScopedFd l = listener();
  return bound_port(l.get());
}

TEST(PickPort, TakesThePreferredPortWhenItIsFreeAndLeavesItFree) {
  const int port = free_port();
  EXPECT_EQ(pick_port(port), port);
  EXPECT_TRUE(bindable(port));
}

TEST(PickPort, TakesAnAssignedFreePortWhenThePreferredOneIsInUse) {
  ScopedFd busy = listener(true);
  const int taken = bound_port(busy.get());
  const int got = pick_port(taken);
  EXPECT_NE(got, taken);
  EXPECT_GT(got, 0);
  EXPECT_TRUE(bindable(got));
}

// The service's last connections from an earlier run linger in TIME_WAIT; the port still
// counts as free, as the service (which sets SO_REUSEADDR) can bind it.
TEST(PickPort, APortLeftInTimeWaitCountsAsFree) {
  int port;
  {
    ScopedFd l = listener(true);
    port = bound_port(l.get());
    ScopedFd client(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a = loopback(port);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ScopedFd accepted(::accept(l.get(), nullptr, nullptr));
    ASSERT_GE(accepted.get(), 0);
    accepted.reset();  // the server side closes first and keeps the TIME_WAIT
    char c;
    ASSERT_EQ(::read(client.get(), &c, 1), 0);
  }
  EXPECT_EQ(pick_port(port), port);
}

}  // namespace
}  // namespace vxp
