// Whether this app opens the site's one-click links of maps (beatsaver://) and playlists
// (bsplaylist://), and making it so for this user: on Linux through xdg-mime (the desktop entry
// vexmoor-push.desktop for x-scheme-handler/beatsaver and x-scheme-handler/bsplaylist), on
// Windows through the per-user registry keys (HKCU\Software\Classes\beatsaver and
// ...\bsplaylist). Neither takes a link or runs a shell. Safe from any thread.
#pragma once

#include <stdexcept>

namespace vxp {

class ProcessRunner;

class LinkHandlerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when the system sends both kinds of links to this app now.
bool is_link_handler(ProcessRunner& runner);
// Makes this app the handler for the user. Throws LinkHandlerError.
void make_link_handler(ProcessRunner& runner);

}  // namespace vxp
