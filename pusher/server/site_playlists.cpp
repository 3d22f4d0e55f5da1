/*
 * Fetches a playlist's text through the site client and turns its failures into sentences for the
 * user, while the technical detail goes to the log.
 */
#include "server/site_playlists.h"

#include <iostream>

#include "library/playlist_parse.h"
#include "site/map_site.h"

namespace vxp {

namespace {

std::string in_words(SiteError::Kind kind) {
  switch (kind) {
    case SiteError::Kind::not_found:
      return "the map site has no playlist at that address";
    case SiteError::Kind::busy:
      return "the map site is busy: try again in a minute";
    case SiteError::Kind::unreachable:
      return "the map site could not be reached";
    default:
      // Stands for the kinds not named above. The size is written out by hand, so it has to change
      // along with MAX_PLAYLIST_BYTES.
      return "the map site's reply is no playlist of at most 10 MiB";
  }
}

}  // namespace

std::string SitePlaylists::fetch(const std::string& url) {
  try {
    return site_.fetch_small(url, MAX_PLAYLIST_BYTES);
  } catch (const SiteError& e) {
    // The reason (the address, the HTTP client's words) goes to the log.
    std::cerr << "map site: playlist: " << site_code(e.kind) << ": " << e.what() << std::endl;
    throw PlaylistFetchError(in_words(e.kind));
  }
}

}  // namespace vxp
