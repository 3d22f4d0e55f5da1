// The map site's client without the network: which addresses may be fetched, what a key or a
// hash is, and which version of a map is installed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "site/site_address.h"
#include "site/site_map.h"

namespace vxp {
namespace {

using json = nlohmann::json;

// nullopt selects the real site; a given address replaces it, as the next test shows.
TEST(SiteAddress, TheRealSiteAndItsFileHosts) {
  const SiteAddress real(std::nullopt);
  EXPECT_EQ(real.api("/maps/id/1a"), "https://api.beatsaver.com/maps/id/1a");
  // The host is compared whole, without regard to letter case or a final dot: notbeatsaver.com
  // ends in a known name and beatsaver.com.evil.example begins with one, and both are refused.
  // Port 443 is the https default and passes when written out. The row with a backslash matters
  // because some URL readers take it for a slash and would connect to evil.example.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://api.beatsaver.com/maps/id/1", true},
      {"https://cdn.beatsaver.com/abc.zip", true},
      {"https://r2cdn.beatsaver.com/abc.zip", true},
      {"https://beatsaver.com/api/download/key/1", true},
      {"https://BeatSaver.COM./x", true},
      {"https://cdn.beatsaver.com:443/abc.zip", true},
      {"http://cdn.beatsaver.com/abc.zip", false},  // plain http
      {"https://cdn.beatsaver.com:8443/abc.zip", false},
      {"https://notbeatsaver.com/x", false},
      {"https://beatsaver.com.evil.example/x", false},
      {"https://evil.example/beatsaver.com", false},
      {"https://user@cdn.beatsaver.com/x", false},
      {"https://evil.example\\@cdn.beatsaver.com/x", false},
      {"https://cdn.beatsaver.com/a b", false},
      {"https://cdn.beatsaver.com/x#frag", false},
      {"file:///etc/passwd", false},
      {"ftp://cdn.beatsaver.com/x", false},
      {"//cdn.beatsaver.com/x", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(real.allowed(url), ok) << url;
}

TEST(SiteAddress, AnOverrideAllowsItsOwnOriginExactly) {
  // The slash at the end of the base is dropped when a path is joined, or api() would give
  // "8123//maps".
  const SiteAddress fake(std::string("http://127.0.0.1:8123/"));
  ASSERT_TRUE(fake.valid());
  EXPECT_EQ(fake.api("/maps/id/1a"), "http://127.0.0.1:8123/maps/id/1a");
  EXPECT_TRUE(fake.allowed("http://127.0.0.1:8123/cdn/x.zip"));
  EXPECT_FALSE(fake.allowed("http://127.0.0.1:8124/cdn/x.zip"));
  EXPECT_FALSE(fake.allowed("https://127.0.0.1:8123/cdn/x.zip"));
  EXPECT_FALSE(fake.allowed("http://localhost:8123/cdn/x.zip"));
  EXPECT_FALSE(fake.allowed("http://cdn.beatsaver.com/x.zip"));
  // A bad override does not throw from the constructor; it shows only in valid(), which has to be
  // asked.
  EXPECT_FALSE(SiteAddress(std::string("not an address")).valid());
  EXPECT_FALSE(SiteAddress(std::string("http://h/?q")).valid());
  // A path in the base is kept in front of the request's own: /api and /x give /api/x.
  EXPECT_EQ(SiteAddress(std::string("http://[::1]:9/api")).api("/x"), "http://[::1]:9/api/x");
}

// A leading / keeps the reply's scheme, host and port, a leading // keeps only its scheme, and a
// full address stands as it is. A bare a.zip gives nullopt. The result may name a foreign host
// such as other:1, so resolving does not replace the check by allowed().
TEST(SiteAddress, LocationsResolveAgainstTheirReply) {
  const std::string from = "http://127.0.0.1:8123/download/1";
  EXPECT_EQ(resolve_location(from, "/cdn/a.zip"), "http://127.0.0.1:8123/cdn/a.zip");
  EXPECT_EQ(resolve_location(from, "//other:1/a"), "http://other:1/a");
  EXPECT_EQ(resolve_location(from, "https://cdn.beatsaver.com/a"), "https://cdn.beatsaver.com/a");
  EXPECT_EQ(resolve_location(from, "a.zip"), std::nullopt);
  EXPECT_EQ(resolve_location(from, ""), std::nullopt);
}

// Keys and hashes come back in lower case, so two spellings of one compare equal. "face" is made
// of hex digits only: typed alone it is a search word, but in a map's address it is a key.
TEST(SiteMap, KeysHashesAndQueries) {
  EXPECT_EQ(parse_key("1A2b"), "1a2b");
  EXPECT_EQ(parse_key(""), std::nullopt);
  EXPECT_EQ(parse_key("123456789"), std::nullopt);
  EXPECT_EQ(parse_key("12g"), std::nullopt);
  EXPECT_EQ(parse_hash(std::string(40, 'A')), std::string(40, 'a'));
  EXPECT_EQ(parse_hash(std::string(39, 'a')), std::nullopt);
  EXPECT_EQ(key_in_query(" 1a2b "), "1a2b");
  EXPECT_EQ(key_in_query("https://beatsaver.com/maps/1a2b/"), "1a2b");
  EXPECT_EQ(key_in_query("https://beatsaver.com/maps/face"), "face");
  EXPECT_EQ(key_in_query("face"), std::nullopt);  // a word, searched as text
  EXPECT_EQ(key_in_query("https://beatsaver.com/maps/zz"), std::nullopt);
  EXPECT_EQ(key_in_query("fast songs"), std::nullopt);
}

TEST(SiteMap, ThePublishedVersionElseTheNewest) {
  const auto map_with = [](json versions) {
    return parse_site_map({{"id", "1a"}, {"versions", versions}});
  };
  // Repeats one letter 40 times to make a hash that parses, so h must be a hex digit; the letter
  // then tells which version was chosen.
  const auto v = [](char h, const char* state, const char* at) {
    return json{{"hash", std::string(40, h)}, {"state", state}, {"createdAt", at}};
  };
  // The published version is the oldest of the three, so choosing by date alone would fail here.
  SiteMap m = map_with({v('a', "Testplay", "2024-03-01T00:00:00Z"),
                        v('b', "Published", "2024-01-01T00:00:00Z"),
                        v('c', "Uploaded", "2024-05-01T00:00:00Z")});
  EXPECT_EQ(chosen_version(m)->hash, std::string(40, 'b'));
  // With nothing published the latest createdAt wins. The May version stands in the middle, so
  // taking the first or the last of the list would fail.
  m = map_with({v('a', "Testplay", "2024-03-01T00:00:00Z"),
                v('c', "Uploaded", "2024-05-01T00:00:00Z"),
                v('d', "Uploaded", "2024-04-01T00:00:00Z")});
  EXPECT_EQ(chosen_version(m)->hash, std::string(40, 'c'));
  // A map without versions is valid and gives a null pointer, which a caller must test before
  // using it; the malformed input below throws instead.
  EXPECT_EQ(chosen_version(map_with(json::array())), nullptr);
  EXPECT_THROW(map_with({{{"hash", "short"}}}), SiteFormatError);
  EXPECT_THROW(parse_site_map({{"id", "1a"}, {"metadata", {{"bpm", "fast"}}}}), SiteFormatError);
  EXPECT_THROW(parse_site_map(json::array()), SiteFormatError);
}

}  // namespace
}  // namespace vxp
