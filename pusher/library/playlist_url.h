// Which addresses a playlist may be fetched from, and the address a playlist's one-click link
// hands over. The rule is the map site's client's (site/site_address.h): https on the map
// site's own host or a host under it, or the scheme, host and port of the map site the program
// was pointed at instead. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vxp {

// The prefix of a playlist's one-click link: the playlist's address follows it.
inline constexpr std::string_view PLAYLIST_LINK_PREFIX = "bsplaylist://playlist/";

// The playlist address a one-click link hands over: what follows PLAYLIST_LINK_PREFIX (its
// scheme in any letter case); nothing for a text that is no such link. The address is then
// checked as any other (playlist_url_allowed).
std::optional<std::string> playlist_link_url(std::string_view link);

// True when `arg` names the playlists' one-click scheme at all (and so is a link, good or bad).
bool is_playlist_link(std::string_view arg);

// True when a playlist may be fetched from `url`: https on beatsaver.com or a host under it
// (port 443), or the same origin as `site` (the map site's address the program was pointed at,
// when it was).
bool playlist_url_allowed(std::string_view url, const std::optional<std::string>& site);

}  // namespace vxp
