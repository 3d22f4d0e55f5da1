#include "server/request_guard.h"

#include <gtest/gtest.h>

namespace vxp {
namespace {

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
GuardInput post(std::optional<std::string> origin, std::optional<std::string> site = {},
                std::string host = "127.0.0.1:8766") {
  GuardInput in = get(std::move(host));
  in.method = "POST";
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
  };
  for (const auto& c : cases) EXPECT_EQ(forbidden(c.in, 8766), c.refused) << c.why;
}

TEST(Forbidden, GetIsNotJudgedByOrigin) {
  GuardInput in = get("127.0.0.1:8766");
  in.has_origin = true;
  in.origin = "https://evil.example";
  EXPECT_FALSE(forbidden(in, 8766));
}

}  // namespace
}  // namespace vxp
