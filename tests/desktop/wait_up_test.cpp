// wait_up against small loopback servers: one that answers, one that answers 404, none, and
// one that accepts connections but never answers. Limits are shortened so each case is quick.
#include "desktop/wait_up.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace vxp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TestServer {
 public:
  explicit TestServer(std::function<int(int attempt)> status_for) : status_for_(status_for) {
    server_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_for_(++hits_);
      res.set_content("x", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop has begun would be lost.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int hits() const { return hits_; }

 private:
  std::function<int(int)> status_for_;
  httplib::Server server_;
  std::atomic<int> hits_{0};
  int port_ = 0;
  std::thread thread_;
};

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

TEST(WaitUp, ASuccessAtTheFirstAttemptReturnsAtOnce) {
  TestServer server([](int) { return 200; });
  const auto t = Clock::now();
  EXPECT_TRUE(wait_up(server.url(), 5s));
  EXPECT_LT(seconds_since(t), 4.0) << "returned well before the limit";
  EXPECT_EQ(server.hits(), 1);
}

TEST(WaitUp, KeepsTryingUntilTheServiceAnswersWithSuccess) {
  // 503 twice, then 204: any status from 200 to 299 counts.
  TestServer server([](int n) { return n < 3 ? 503 : 204; });
  EXPECT_TRUE(wait_up(server.url(), 5s));
  EXPECT_EQ(server.hits(), 3);
}

TEST(WaitUp, AnErrorStatusUntilTheLimitIsNotUp) {
  TestServer server([](int) { return 404; });
  const auto t = Clock::now();
  EXPECT_FALSE(wait_up(server.url(), 1s));
  const double took = seconds_since(t);
  EXPECT_GE(took, 1.0);
  // Ended soon after the limit (with room for a busy machine).
  EXPECT_LT(took, 6.0);
  // Attempts every 0.2 s after the failed one: about five in a second, fewer when the machine
  // is busy, never more.
  EXPECT_GE(server.hits(), 2);
  EXPECT_LE(server.hits(), 7);
}

TEST(WaitUp, NothingListeningIsNotUpAndIsNotThrown) {
  // A port the system just handed out, bound by nothing now: connections are refused.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  const int port = ntohs(a.sin_port);
  const auto t = Clock::now();
  EXPECT_FALSE(wait_up("http://127.0.0.1:" + std::to_string(port), 0.5s));
  EXPECT_GE(seconds_since(t), 0.5);
  EXPECT_LT(seconds_since(t), 5.0) << "ended soon after the limit";
}

TEST(WaitUp, AnAttemptThatGetsNoAnswerEndsAfterOneSecond) {
  // Accepts connections (the backlog does) but never reads or answers.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 16), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);

  const auto t = Clock::now();
  // The limit passes during the first attempt, which still runs to its own end.
  EXPECT_FALSE(wait_up("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), 0.3s));
  const double took = seconds_since(t);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 6.0) << "the attempt ended at its own limit";
  ::close(s);
}

TEST(WaitUp, ALimitOfZeroMakesNoAttempt) {
  TestServer server([](int) { return 200; });
  EXPECT_FALSE(wait_up(server.url(), 0s));
  EXPECT_EQ(server.hits(), 0);
}

TEST(WaitUp, RequestsTheGivenPath) {
  TestServer server([](int) { return 200; });
  // Only "/" is served: another path gets 404 until the limit.
  EXPECT_FALSE(wait_up(server.url() + "/elsewhere", 0.3s));
  EXPECT_EQ(server.hits(), 0);
  EXPECT_TRUE(wait_up(server.url() + "/", 1s));
}

}  // namespace
}  // namespace vxp
