// Which addresses a playlist may be fetched from: https on the map site's own host (or a host
// under it), or the scheme, host and port of the map site the program was pointed at instead.
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vxp {

// The map site's host; playlists are fetched from it or from a host below it.
inline constexpr std::string_view MAP_SITE_HOST = "beatsaver.com";

// An absolute http(s) address taken apart: scheme and host in lower case, the port as given
// or the scheme's own.
struct UrlOrigin {
  std::string scheme, host;
  int port = 0;
  bool operator==(const UrlOrigin&) const = default;
};

// The origin of `url`; nothing for a text that is no plain http or https address (user info,
// a backslash, a space or control character, an empty host, a port that is no number).
std::optional<UrlOrigin> url_origin(std::string_view url);

// The prefix of a playlist's one-click link: the playlist's address follows it.
inline constexpr std::string_view PLAYLIST_LINK_PREFIX = "bsplaylist://playlist/";

// The playlist address a one-click link hands over: what follows PLAYLIST_LINK_PREFIX (its
// scheme in any letter case); nothing for a text that is no such link. The address is then
// checked as any other (playlist_url_allowed).
std::optional<std::string> playlist_link_url(std::string_view link);

// True when a playlist may be fetched from `url`: https on MAP_SITE_HOST or a host under it
// (port 443), or the same origin as `site` (the map site's address the program was pointed at,
// when it was).
bool playlist_url_allowed(std::string_view url, const std::optional<std::string>& site);

}  // namespace vxp
