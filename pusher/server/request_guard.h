// Who may talk to the service: only pages of its own origin and plain local clients.
#pragma once

#include <string>

namespace vxp {

struct GuardInput {
  std::string method;
  bool has_host = false;
  std::string host;
  bool has_origin = false;
  std::string origin;
  bool has_fetch_site = false;
  std::string fetch_site;
  std::string path;
};

// True when the request must be refused with 403. Any site open in the user's browser can
// reach 127.0.0.1: the Host check defeats DNS rebinding, and the Origin / Sec-Fetch-Site checks
// refuse a foreign page's requests: below /api/ whatever the method (an <img> of a cover
// would run headset commands and tell what is installed), elsewhere (the page's own files)
// any method but GET and HEAD, such as cross-site form posts, which need no preflight.
bool forbidden(const GuardInput& in, int port);

}  // namespace vxp
