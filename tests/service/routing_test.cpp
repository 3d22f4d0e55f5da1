// The service's standard replies and who may talk to it.
#include <nlohmann/json.hpp>

#include "base/version.h"
#include "raw_connection.h"
#include "service_fixture.h"

namespace vxp::testing {
namespace {

class Routing : public ServiceFixture {
 protected:
  // Sends raw request text and returns the status line of the reply.
  std::string status_line(const std::string& request) {
    RawConnection c(port_);
    EXPECT_TRUE(c.send(request));
    std::string reply = c.read_all(std::chrono::milliseconds(1500));
    return reply.substr(0, reply.find("\r\n"));
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
};

TEST_F(Routing, ThePageAndStaticFiles) {
  write_file(base() / "static" / "app.css", "body{}");
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>t</title>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(client().Get("/static/app.css")->body, "body{}");
}

TEST_F(Routing, AboutGivesTheProgramsVersion) {
  auto res = client().Get("/api/about");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const auto about = nlohmann::json::parse(res->body);
  EXPECT_EQ(about.at("name"), "Vexmoor Push");
  EXPECT_EQ(about.at("version"), kVersion);
  EXPECT_EQ(about.at("project_page"), kProjectPage);
}

TEST_F(Routing, StandardReplies) {
  struct Case {
    std::string method, path;
    int status;
    std::string allow;
  };
  for (const auto& c : std::vector<Case>{
           {"GET", "/nothing", 404, ""},
           {"GET", "/static/missing.js", 404, ""},
           {"GET", "/staticfoo", 404, ""},
           {"GET", "/static/../CMakeLists.txt", 404, ""},
           {"GET", "/static/%2e%2e/bin/adb", 404, ""},
           {"GET", "/static/..%2fbin%2fadb", 404, ""},
           {"GET", "/index.html", 404, ""},
           {"POST", "/", 405, "GET, HEAD"},
           {"PUT", "/api/quest/status", 405, "GET, HEAD"},
           {"POST", "/api/about", 405, "GET, HEAD"},
           {"DELETE", "/static/app.css", 405, "GET, HEAD"},
           {"GET", "/api/push", 405, "POST"},
           {"POST", "/api/maps", 405, "GET, HEAD"},
           {"DELETE", "/api/maps", 405, "GET, HEAD"},
           {"GET", "/api/maps/Some%20Song", 405, "DELETE"},
           {"POST", "/api/maps/Some%20Song", 405, "DELETE"},
           {"DELETE", "/api/maps/Some%20Song/cover", 405, "GET, HEAD"},
           {"PUT", "/api/playlists", 405, "GET, HEAD, POST"},
           {"POST", "/api/playlists/a.bplist", 405, "GET, HEAD, DELETE"},
           {"DELETE", "/api/playlists/a.bplist/image", 405, "GET, HEAD"},
       }) {
    std::string line = status_line(c.method + " " + c.path + " HTTP/1.1\r\nHost: " + host() +
                                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(line, "HTTP/1.1 " + std::to_string(c.status) +
                        (c.status == 404 ? " Not Found" : " Method Not Allowed"))
        << c.method << " " << c.path;
  }
  auto res = client().Get("/api/push");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Allow"), "POST");
  EXPECT_EQ(res->body.find("error_code"), std::string::npos);
  auto several = client().Put("/api/playlists", "", "text/plain");
  ASSERT_TRUE(several);
  EXPECT_EQ(several->get_header_value("Allow"), "GET, HEAD, POST");
}

TEST_F(Routing, APlaylistUploadPastItsLimitIsRefusedBeforeItIsRead) {
  // Far below the limit of map uploads, just above a whole playlist file in a form.
  EXPECT_EQ(status_line("POST /api/playlists HTTP/1.1\r\nHost: " + host() +
                        "\r\nContent-Type: application/json\r\nContent-Length: 10552321"
                        "\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 413 Payload Too Large");
}

TEST_F(Routing, MissingPageIs404WhileTheApiWorks) {
  std::filesystem::remove(base() / "static" / "index.html");
  EXPECT_EQ(client().Get("/")->status, 404);
  EXPECT_EQ(client().Get("/api/quest/status")->status, 200);
}

TEST_F(Routing, TooLargeBodyIsRefusedBeforeItIsRead) {
  RawConnection c(port_);
  ASSERT_TRUE(c.send("POST /api/push HTTP/1.1\r\nHost: " + host() +
                     "\r\nContent-Type: multipart/form-data; boundary=x\r\n"
                     "Content-Length: 314572801\r\n\r\n"));
  // Not a byte of the body was sent, yet the answer comes, and the connection closes.
  std::string reply = c.read_all();
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(reply.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(c.closed_by_peer());
}

TEST_F(Routing, TheWifiCallsTakeNoBody) {
  for (const std::string path : {"/api/quest/wifi", "/api/quest/connect?address=127.0.0.1"}) {
    RawConnection c(port_);
    ASSERT_TRUE(c.send("POST " + path + " HTTP/1.1\r\nHost: " + host() +
                       "\r\nContent-Length: 4097\r\n\r\n"));
    std::string reply = c.read_all();
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 413 Payload Too Large") << path;
  }
  EXPECT_TRUE(adb_calls().empty());
}

TEST_F(Routing, AClientWaitingToContinueGetsTheRefusalInstead) {
  for (const std::string& extra : {std::string("Content-Length: 314572801\r\n"),
                                   std::string("Content-Length: 10\r\nOrigin: null\r\n")}) {
    RawConnection c(port_);
    ASSERT_TRUE(c.send("POST /api/push HTTP/1.1\r\nHost: " + host() +
                       "\r\nContent-Type: multipart/form-data; boundary=x\r\n"
                       "Expect: 100-continue\r\n" +
                       extra + "\r\n"));
    std::string reply = c.read_all();
    EXPECT_TRUE(reply.rfind("HTTP/1.1 413", 0) == 0 || reply.rfind("HTTP/1.1 403", 0) == 0)
        << reply;
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos);
  }
}

TEST_F(Routing, RefusedBodiesCannotSmuggleAnotherRequest) {
  // The unread body of a refused request must not be parsed as the next request.
  RawConnection c(port_);
  const std::string inner = "GET /api/quest/status HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: " + host() +
                     "\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner));
  std::string reply = c.read_all();
  EXPECT_EQ(reply.find("\"state\""), std::string::npos) << reply;
}

struct GuardCase {
  const char* why;
  std::string method, path, headers;  // headers besides Host, each ended by CR LF
  std::string host;                   // "$" is replaced by the service's own port
  bool refused;
};

TEST_F(Routing, ForeignSendersAreRefused) {
  const std::vector<GuardCase> cases = {
      {"own page", "GET", "/api/quest/status", "", "127.0.0.1:$", false},
      {"localhost", "GET", "/", "", "localhost:$", false},
      {"rebinding host", "GET", "/api/quest/status", "", "evil.example:$", true},
      {"no host", "GET", "/api/quest/status", "", "", true},
      {"other port", "GET", "/", "", "127.0.0.1:1", true},
      {"static file too", "GET", "/static/x.js", "", "attacker.test", true},
      {"cross-site form post", "POST", "/api/push",
       "Origin: https://evil.example\r\nSec-Fetch-Site: cross-site\r\n", "127.0.0.1:$", true},
      {"null origin", "POST", "/api/push", "Origin: null\r\n", "127.0.0.1:$", true},
      {"cross-site, no origin", "POST", "/api/push", "Sec-Fetch-Site: cross-site\r\n",
       "127.0.0.1:$", true},
      {"origin prefix", "POST", "/api/push", "Origin: http://127.0.0.1:$.evil.example\r\n",
       "127.0.0.1:$", true},
  };
  for (const auto& c : cases) {
    std::string host_line;
    if (!c.host.empty()) {
      std::string h = c.host;
      if (auto p = h.find('$'); p != std::string::npos) h.replace(p, 1, std::to_string(port_));
      host_line = "Host: " + h + "\r\n";
    }
    std::string headers = c.headers;
    if (auto p = headers.find('$'); p != std::string::npos)
      headers.replace(p, 1, std::to_string(port_));
    RawConnection conn(port_);
    // A large declared body that is never sent: a refusal must come before the body is read.
    ASSERT_TRUE(conn.send(c.method + " " + c.path + " HTTP/1.1\r\n" + host_line + headers +
                          (c.method == "POST" ? "Content-Type: multipart/form-data; boundary=x\r\n"
                                                "Content-Length: 1000\r\n"
                                              : "") +
                          "Connection: close\r\n\r\n"));
    std::string reply = conn.read_all(std::chrono::milliseconds(1500));
    const bool got403 = reply.rfind("HTTP/1.1 403", 0) == 0;
    EXPECT_EQ(got403, c.refused) << c.why << "\n" << reply;
    if (c.refused) {
      EXPECT_NE(reply.find("{\"error_code\":\"forbidden\"}"), std::string::npos) << c.why;
      EXPECT_EQ(reply.find("Access-Control-"), std::string::npos) << c.why;
    }
  }
}

}  // namespace
}  // namespace vxp::testing
