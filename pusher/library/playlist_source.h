// Where a playlist given by its address comes from: the seam between the playlist routes and
// the map site's client. Implementations say their own thread-safety.
#pragma once

#include <stdexcept>
#include <string>

namespace vxp {

// The address could not be fetched (the site said no, the transfer failed); the message says
// why, in words for the user.
class PlaylistFetchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PlaylistSource {
 public:
  virtual ~PlaylistSource() = default;
  // The body found at `url`, an address playlist_url_allowed has let through, at most
  // MAX_PLAYLIST_BYTES long. Throws PlaylistFetchError.
  virtual std::string fetch(const std::string& url) = 0;
};

}  // namespace vxp
