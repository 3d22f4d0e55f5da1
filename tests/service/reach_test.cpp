// Who reaches the service: another account on the computer is refused before anything of its
// request runs, as is a foreign page, whatever the method; every reply may be read by the
// service's own pages only.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "raw_connection.h"
#include "service_fixture.h"

namespace vxp::testing {
namespace {

using json = nlohmann::json;

// What the service answered `request` (its status line and headers, at most 4 KiB) when sent
// by a process of another user: a child in a user namespace of its own whose root is the
// computer's uid `outside`. Nothing when no such namespace can be made here.
std::optional<std::string> as_user(uid_t outside, int port, const std::string& request) {
  int ready[2], mapped[2], answer[2];
  if (::pipe(ready) != 0 || ::pipe(mapped) != 0 || ::pipe(answer) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    char ok = ::unshare(CLONE_NEWUSER) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    if (ok != 'y' || ::read(mapped[0], &ok, 1) != 1 || ok != 'y') ::_exit(1);
    if (::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) ::_exit(1);
    // The socket belongs to the user that makes it: made after the switch.
    RawConnection c(port);
    if (!c.connected() || !c.send(request)) ::_exit(1);
    const std::string reply = c.read_all(std::chrono::milliseconds(5000)).substr(0, 4096);
    (void)!::write(answer[1], reply.data(), reply.size());
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(mapped[0]);
  ::close(answer[1]);
  char ok = 'n';
  if (::read(ready[0], &ok, 1) == 1 && ok == 'y') {
    const std::string proc = "/proc/" + std::to_string(child) + "/";
    const std::string map = "0 " + std::to_string(outside) + " 1\n";
    ok = 'y';
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"setgroups", "deny"}, {"uid_map", map}, {"gid_map", map}}) {
      const int fd = ::open((proc + file).c_str(), O_WRONLY);
      if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ok = 'n';
      }
      if (fd >= 0) ::close(fd);
    }
  }
  const bool made = ok == 'y';
  (void)!::write(mapped[1], &ok, 1);
  ::close(mapped[1]);
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::read(answer[0], buf, sizeof buf)) > 0;) reply.append(buf, n);
  ::close(answer[0]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!made) return std::nullopt;
  return reply;
}

class Reach : public ServiceFixture {
 protected:
  std::string request(const std::string& method, const std::string& path,
                      const std::string& extra = "") const {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
           extra + "Content-Length: 0\r\n\r\n";
  }
};

TEST_F(Reach, AnotherAccountIsRefusedBeforeAnythingRunsTheOwnOneIsServed) {
  ready_headset();
  make_target(0);
  const uid_t nobody = ::geteuid() == 65534 ? 65533 : 65534;
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/quest/status"},
           {"GET", "/api/maps"},
           {"DELETE", "/api/maps/Song"},
           {"POST", "/api/quest/connect?address=192.168.1.20"}}) {
    SCOPED_TRACE(method + " " + path);
    const auto reply = as_user(nobody, port_, request(method, path));
    if (!reply) GTEST_SKIP() << "no user namespace with another user can be made here";
    EXPECT_EQ(reply->rfind("HTTP/1.1 403 ", 0), 0u) << *reply;
    // A failure like any other: the policy header and the JSON failure with its own code.
    EXPECT_NE(reply->find("\r\nCross-Origin-Resource-Policy: same-origin\r\n"), std::string::npos)
        << *reply;
    EXPECT_NE(reply->find("\r\nContent-Type: application/json\r\n"), std::string::npos) << *reply;
    const auto body = json::parse(reply->substr(reply->find("\r\n\r\n") + 4), nullptr, false);
    EXPECT_EQ(body.value("error_code", ""), "other_user") << *reply;
    EXPECT_FALSE(body.value("error", "").empty()) << *reply;
  }
  EXPECT_EQ(raw_adb_calls().size(), 0u) << "a headset command ran";

  // The same account, in a namespace of its own or not, is served.
  const auto own = as_user(::geteuid(), port_, request("GET", "/api/quest/status"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->rfind("HTTP/1.1 200 ", 0), 0u) << *own;
  RawConnection direct(port_);
  ASSERT_TRUE(direct.send(request("GET", "/api/quest/status")));
  EXPECT_EQ(direct.read_all().rfind("HTTP/1.1 200 ", 0), 0u);
}

// A foreign page's requests below /api/ are refused whatever the method, before any headset
// command; every reply, refusals and failures among them, carries the resource policy.
TEST_F(Reach, ForeignPagesAreRefusedAndNoReplyMayBeReadByThem) {
  ready_headset();
  make_target(0);
  for (const auto& [method, path, headers] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"GET", "/api/maps/Song/cover", "Sec-Fetch-Site: cross-site\r\n"},
           {"GET", "/api/maps", "Origin: https://evil.example\r\n"},
           {"HEAD", "/api/quest/status", "Sec-Fetch-Site: same-site\r\n"},
           {"DELETE", "/api/maps/Song", "Origin: http://127.0.0.1:1\r\n"}}) {
    SCOPED_TRACE(method + " " + path + " " + headers);
    RawConnection c(port_);
    ASSERT_TRUE(c.send(request(method, path, headers)));
    const std::string reply = c.read_all();
    EXPECT_EQ(reply.rfind("HTTP/1.1 403 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("Cross-Origin-Resource-Policy: same-origin\r\n"), std::string::npos)
        << reply;
  }
  EXPECT_EQ(raw_adb_calls().size(), 0u) << "a headset command ran";

  auto c = client();
  for (const char* path : {"/api/quest/status", "/api/maps", "/api/maps/None/cover",
                           "/api/maps/bad%25zz/cover", "/", "/static/nothing"}) {
    SCOPED_TRACE(path);
    const auto res = c.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Cross-Origin-Resource-Policy"), "same-origin") << res->status;
  }
}

}  // namespace
}  // namespace vxp::testing
