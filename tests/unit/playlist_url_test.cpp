// Which addresses a playlist may be fetched from.
#include "library/playlist_url.h"

#include <gtest/gtest.h>

namespace vxp {
namespace {

TEST(PlaylistUrl, OnlyTheMapSiteOrTheSiteItWasPointedAt) {
  const std::optional<std::string> none;
  // The port is part of this address, so the cases can vary scheme, host and port one at a time.
  const std::optional<std::string> fake = "http://127.0.0.1:8123";
  // The host must match as a whole, in any letter case, so a longer name that begins or ends with
  // it fails, as does one placed before "@" or in the query. Port 443 may be spelled out because
  // it is the https default. A site of our own is added to the map site and does not replace it,
  // which is why the rows allowed under `real` are allowed under `fake` too.
  const struct {
    const char* url;
    bool real;  // allowed without a site of our own
    bool fake;  // allowed with `fake`
  } cases[] = {
      {"https://api.beatsaver.com/playlists/id/123/download/beatsaver-123.bplist", true, true},
      {"https://beatsaver.com/api/playlists/id/1/download", true, true},
      {"HTTPS://API.BeatSaver.COM/x.bplist", true, true},
      {"https://beatsaver.com:443/x", true, true},
      {"https://beatsaver.com", true, true},
      {"http://api.beatsaver.com/x.bplist", false, false},  // not https
      {"https://beatsaver.com:8443/x", false, false},
      {"https://evilbeatsaver.com/x", false, false},
      {"https://beatsaver.com.evil.example/x", false, false},
      {"https://beatsaver.com@evil.example/x", false, false},
      {"https://evil.example/?beatsaver.com", false, false},
      {"https://evil.example\\@beatsaver.com/", false, false},
      {"https://beatsaver.com./x", false, false},
      {"https://beats aver.com/x", false, false},
      {"https://beatsaver.com:/x", false, false},
      {"https://beatsaver.com:99999/x", false, false},
      {"ftp://beatsaver.com/x", false, false},
      {"beatsaver.com/x", false, false},
      {"", false, false},
      {"http://127.0.0.1:8123/playlists/id/1/download", false, true},
      {"HTTP://127.0.0.1:8123/p", false, true},
      {"http://127.0.0.1:8124/p", false, false},   // another port
      {"https://127.0.0.1:8123/p", false, false},  // another scheme
      {"http://localhost:8123/p", false, false},   // another host name
      {"http://127.0.0.1/p", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(playlist_url_allowed(c.url, none), c.real) << c.url;
    EXPECT_EQ(playlist_url_allowed(c.url, fake), c.fake) << c.url << " with " << *fake;
  }
  // A site address that is itself no address lets nothing more through.
  EXPECT_FALSE(playlist_url_allowed("http://127.0.0.1:8123/p", std::string("not a url")));
}

// The prefix matches in any letter case and is removed; the rest is returned as it stands. A link
// with nothing after the prefix, or without its "playlist/" part, gives no address.
TEST(PlaylistUrl, OneClickLinksHandOverTheAddressThatFollows) {
  const std::string url =
      "https://api.beatsaver.com/playlists/id/123/download/beatsaver-123.bplist";
  EXPECT_EQ(playlist_link_url("bsplaylist://playlist/" + url), url);
  EXPECT_EQ(playlist_link_url("BSPlaylist://Playlist/" + url), url);
  for (const char* no : {"bsplaylist://playlist/", "bsplaylist://1a2b3", "beatsaver://1a2b3",
                         "https://api.beatsaver.com/x.bplist", ""}) {
    EXPECT_FALSE(playlist_link_url(no)) << no;
  }
  // What follows is checked as any address.
  EXPECT_FALSE(playlist_url_allowed(
      *playlist_link_url("bsplaylist://playlist/https://evil.example/x"), std::nullopt));
}

}  // namespace
}  // namespace vxp
