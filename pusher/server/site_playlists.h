// Playlists given by their address, fetched through the map site's client: under its address
// rule, with its limits and its answer to "429 Too Many Requests". Safe from several threads
// at once, as the client is.
#pragma once

#include <string>

#include "library/playlist_source.h"

namespace vxp {

class MapSite;

class SitePlaylists : public PlaylistSource {
 public:
  explicit SitePlaylists(MapSite& site) : site_(site) {}
  // Throws PlaylistFetchError with the site's failure in words for the user.
  std::string fetch(const std::string& url) override;

 private:
  MapSite& site_;
};

}  // namespace vxp
