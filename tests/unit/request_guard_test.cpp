/*
 * Runs forbidden() for port 8766 over two tables of requests and compares its verdict, true for
 * refused, with the one each row expects. get() builds a read with a Host header, and post() adds
 * an Origin, a Sec-Fetch-Site and another method to it, so that a row names only what it varies.
 * The first table leaves the path unset; the second sets it, because a GET below /api/ is held to
 * stricter rules than one elsewhere.
 */
#include "server/request_guard.h"

#include <gtest/gtest.h>

namespace vxp {
namespace {

// One loop runs all the rows, so why is streamed into a failed expectation to tell which row
// broke.
struct GuardCase {
  const char* why;
  GuardInput in;
  bool refused;
};

GuardInput get(std::string host) {
  GuardInput in;
  in.method = "GET";
  in.has_host = true;
  in.host = std::move(host);
  return in;
}
// A nullopt leaves the header's has_ flag unset, which means a missing header and not an empty
// one: post(std::nullopt) has no Origin and passes, while post("null") carries the text null as
// its Origin and is refused.
GuardInput post(std::optional<std::string> origin, std::optional<std::string> site = {},
                std::string host = "127.0.0.1:8766", std::string method = "POST") {
  GuardInput in = get(std::move(host));
  in.method = std::move(method);
  if (origin) in.has_origin = true, in.origin = *origin;
  if (site) in.has_fetch_site = true, in.fetch_site = *site;
  return in;
}

TEST(Forbidden, Table) {
  const std::vector<GuardCase> cases = {
      {"own address", get("127.0.0.1:8766"), false},
      {"localhost", get("localhost:8766"), false},
      {"no Host",
       [] {
         // Built by hand because get() sets has_host; get("") is the other case, a Host that is
         // sent but empty.
         GuardInput in;
         in.method = "GET";
         return in;
       }(),
       true},
      {"empty Host", get(""), true},
      {"rebinding name", get("evil.example:8766"), true},
      {"other port", get("127.0.0.1:8767"), true},
      {"no port", get("127.0.0.1"), true},
      {"prefix is not enough", get("127.0.0.1:87660"), true},
      {"letter case", get("LOCALHOST:8766"), true},
      {"curl post", post(std::nullopt), false},
      {"page post", post("http://127.0.0.1:8766", "same-origin"), false},
      {"localhost page post", post("http://localhost:8766"), false},
      {"typed in address bar", post(std::nullopt, "none"), false},
      {"cross-site form", post("https://evil.example", "cross-site"), true},
      {"null origin", post("null"), true},
      {"origin with path", post("http://127.0.0.1:8766/"), true},
      {"origin of other port", post("http://127.0.0.1:9000"), true},
      {"https origin", post("https://127.0.0.1:8766"), true},
      {"same-site from another port", post(std::nullopt, "same-site"), true},
      {"cross-site without origin", post(std::nullopt, "cross-site"), true},
      {"post with foreign host", post(std::nullopt, {}, "evil.example"), true},
      // Every method that may change something is judged as a POST is.
      {"page delete", post("http://127.0.0.1:8766", "same-origin", "127.0.0.1:8766", "DELETE"),
       false},
      {"curl delete", post(std::nullopt, {}, "127.0.0.1:8766", "DELETE"), false},
      {"cross-site delete", post("https://evil.example", {}, "127.0.0.1:8766", "DELETE"), true},
      {"cross-site put", post(std::nullopt, "cross-site", "127.0.0.1:8766", "PUT"), true},
      {"cross-site patch", post("http://127.0.0.1:9000", {}, "127.0.0.1:8766", "PATCH"), true},
      {"HEAD like GET", post("https://evil.example", "cross-site", "127.0.0.1:8766", "HEAD"),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(forbidden(c.in, 8766), c.refused) << c.why;
}

// Below /api/ every method is judged by Origin and Sec-Fetch-Site (a foreign page's <img> of
// a cover would run headset commands); the page's own files only by Host for GET and HEAD.
TEST(Forbidden, ReadsBelowApiAreJudgedByOriginTooThePagesFilesNot) {
  struct Case {
    const char* why;
    std::string method, path;
    std::optional<std::string> origin, site;
    bool refused;
  };
  // The same foreign Origin and cross-site pair is refused for /api/maps and let through for /, so
  // the path alone decides between them.
  const std::vector<Case> cases = {
      {"page's cover", "GET", "/api/maps/x/cover", "http://127.0.0.1:8766", "same-origin", false},
      {"curl listing", "GET", "/api/maps", std::nullopt, std::nullopt, false},
      {"typed status", "GET", "/api/quest/status", std::nullopt, "none", false},
      {"cross-site img", "GET", "/api/maps/x/cover", std::nullopt, "cross-site", true},
      {"same-site img", "GET", "/api/maps/x/cover", std::nullopt, "same-site", true},
      {"foreign fetch", "GET", "/api/quest/status", "https://evil.example", std::nullopt, true},
      {"foreign HEAD", "HEAD", "/api/maps", "https://evil.example", "cross-site", true},
      {"link to the page", "GET", "/", "https://evil.example", "cross-site", false},
      {"foreign stylesheet", "GET", "/static/css/page.css", std::nullopt, "cross-site", false},
  };
  for (const auto& c : cases) {
    // post() serves for the reads too, since its last argument replaces the method. The Host is
    // right in every row, so a refusal can only come from the Origin or Sec-Fetch-Site.
    GuardInput in = post(c.origin, c.site, "127.0.0.1:8766", c.method);
    in.path = c.path;
    EXPECT_EQ(forbidden(in, 8766), c.refused) << c.why;
  }
}

}  // namespace
}  // namespace vxp
