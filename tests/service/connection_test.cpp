// Connections that misbehave: clients that half-close, send heads without bounds or at a
// trickle, or come in crowds. Every one gets a reply, and a status request still gets in.
#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>

#include "../archive/zip_fixture.h"
#include "raw_connection.h"
#include "server/thread_per_connection.h"
#include "service_fixture.h"

namespace vxp::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Connections : public ServiceFixture {
 protected:
  std::string host_line() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
  std::string status_request() const {
    return "GET /api/quest/status HTTP/1.1\r\n" + host_line() + "\r\n";
  }
  static std::string status_line(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
  }
  // The status line of the reply to `request` sent whole on a fresh connection.
  std::string ask(const std::string& request) {
    RawConnection c(port_);
    c.send(request);
    return status_line(c.read_all(3000ms));
  }
};

TEST_F(Connections, ClientThatHalfClosesAfterItsRequestGetsTheReply) {
  ready_headset();
  make_target(0);
  {
    RawConnection c(port_);
    ASSERT_TRUE(c.send(status_request()));
    c.close_sending();
    EXPECT_EQ(status_line(c.read_all()), "HTTP/1.1 200 OK");
  }
  // An install too: the reply says what became of it.
  const std::filesystem::path zip = dir_.path() / "half.zip";
  fixture::write_zip(zip, {{"Info.dat", "{}"}});
  const std::string body =
      "--XX\r\nContent-Disposition: form-data; name=\"map\"; "
      "filename=\"half.zip\"\r\n\r\n" +
      fixture::read_bytes(zip) + "\r\n--XX--\r\n";
  RawConnection c(port_);
  ASSERT_TRUE(c.send("POST /api/push HTTP/1.1\r\n" + host_line() +
                     "Content-Type: multipart/form-data; boundary=XX\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body));
  c.close_sending();
  const std::string reply = c.read_all(10'000ms);
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  EXPECT_NE(reply.find(R"({"folder":"half","name":"half","ok":true})"), std::string::npos) << reply;
}

TEST_F(Connections, RequestHeadsAreBoundedInSizeLinesAndTime) {
  start([](ServiceOptions& o) { o.connections.head.max_time = 500ms; });
  ready_headset();
  std::string many_lines = "GET /api/quest/status HTTP/1.1\r\n" + host_line();
  for (int i = 0; i < 2000; ++i) many_lines += "X-" + std::to_string(i) + ": y\r\n";
  many_lines += "\r\n";
  const std::string long_header = "GET /api/quest/status HTTP/1.1\r\n" + host_line() +
                                  "X-Long: " + std::string(20'000, 'y') + "\r\n\r\n";
  std::string just_enough = "GET /api/quest/status HTTP/1.1\r\n" + host_line();
  for (int i = 0; i < 99; ++i) just_enough += "X-" + std::to_string(i) + ": y\r\n";
  just_enough += "\r\n";
  EXPECT_EQ(ask(many_lines), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_EQ(ask(long_header), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_EQ(ask(just_enough), "HTTP/1.1 200 OK");

  // A head that trickles in, a line at a time, is cut off when its time is up: far below the
  // limits of size and lines, and long before the default time (10 s) would end it.
  RawConnection slow(port_);
  slow.send("GET /api/quest/status HTTP/1.1\r\n");
  std::string reply;
  for (int i = 0; i < 50 && reply.empty(); ++i) {
    slow.send("X-" + std::to_string(i) + ": y\r\n");
    reply = slow.read_all(100ms);
  }
  EXPECT_EQ(status_line(reply), "HTTP/1.1 408 Request Timeout");
  EXPECT_NE(reply.find("\r\nCross-Origin-Resource-Policy: same-origin\r\n"), std::string::npos)
      << reply;
}

// Clients that never finish their heads are dropped, the longest waiting first, once too many
// wait at once; a status request sent whole still gets its reply at once. Each connection
// joins the waiting list on a thread of its own, so the first five join in an order of their
// own; the first drop comes once all five are in, and each later connection is opened only
// after the drop the one before it caused, so it is newer than all that wait.
TEST_F(Connections, CrowdOfSlowHeadsCannotKeepAStatusRequestOut) {
  start([](ServiceOptions& o) { o.connections.max_waiting_heads = 4; });
  ready_headset();
  make_target(0);
  std::vector<RawConnection> slow;
  std::vector<bool> closed;
  const auto open_one = [&] {
    slow.emplace_back(port_);
    slow.back().send("GET /api/quest/status HTTP/1.1\r\n");
    closed.push_back(false);
  };
  // The one connection the service closes next, or -1 when none is closed within 20 s.
  const auto next_closed = [&] {
    for (const auto end = Clock::now() + 20s; Clock::now() < end;) {
      for (std::size_t i = 0; i < slow.size(); ++i) {
        if (!closed[i] && slow[i].closed_by_peer(0ms)) {
          closed[i] = true;
          return static_cast<int>(i);
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  };
  for (int i = 0; i < 4; ++i) open_one();
  for (int i = 4; i < 10; ++i) {
    open_one();
    const int dropped = next_closed();
    if (i < 9) {
      EXPECT_TRUE(dropped >= 0 && dropped < 5) << "connection " << i << " dropped " << dropped;
    } else {
      EXPECT_EQ(dropped, 5) << "connection " << i;
    }
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(closed[i], i < 6) << i;
  const auto began = Clock::now();
  EXPECT_EQ(ask(status_request()), "HTTP/1.1 200 OK");
  // Far below the ten seconds the waiting heads may still take.
  EXPECT_LT(Clock::now() - began, 5s);
}

TEST_F(Connections, ConnectionsOverTheLimitAreRefusedAtOnce) {
  start([](ServiceOptions& o) { o.connections.max_connections = 2; });
  ready_headset();
  make_target(0);
  // Two status requests are held in their model query until the third has its answer: had
  // it waited for a place, it would get none.
  scenario("hold_getprop", "");
  std::vector<std::thread> busy;
  for (int i = 0; i < 2; ++i) {
    busy.emplace_back([this] { EXPECT_EQ(client().Get("/api/quest/status")->status, 200); });
  }
  const auto held = [&] {
    const auto calls = adb_calls();
    return std::count_if(calls.begin(), calls.end(),
                         [](const auto& c) { return c.size() >= 2 && c[1] == "getprop"; });
  };
  for (int i = 0; i < 1000 && held() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(held(), 2) << "both requests under way";
  EXPECT_EQ(ask(status_request()), "HTTP/1.1 503 Service Unavailable");
  std::filesystem::remove(headset() / "hold_getprop");
  for (auto& t : busy) t.join();
  EXPECT_EQ(ask(status_request()), "HTTP/1.1 200 OK");
}

// With no thread to be had (a process limit), the connection is turned away on the spot and
// the accepting loop goes on.
TEST(ThreadPerConnectionTest, WithoutAThreadTheTaskRunsAtOnceAsARefusal) {
  ThreadPerConnection queue([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  bool ran = false, refused = false;
  EXPECT_NO_THROW(queue.enqueue([&] {
    ran = true;
    refused = ThreadPerConnection::refusing();
  }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(refused);
  EXPECT_FALSE(ThreadPerConnection::refusing());
  queue.shutdown();  // returns: nothing is left running

  ThreadPerConnection real;
  std::promise<bool> inside;
  real.enqueue([&] { inside.set_value(ThreadPerConnection::refusing()); });
  EXPECT_FALSE(inside.get_future().get());
  real.shutdown();
}

}  // namespace
}  // namespace vxp::testing
