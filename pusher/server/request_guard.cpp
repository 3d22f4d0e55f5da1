#include "server/request_guard.h"

namespace vxp {

bool forbidden(const GuardInput& in, int port) {
  const std::string p = std::to_string(port);
  if (!in.has_host || (in.host != "127.0.0.1:" + p && in.host != "localhost:" + p)) return true;
  // Every method that can change something, and everything that reaches a headset; only the
  // page's own files are left to the Host check for GET and HEAD (a link may open the page).
  if ((in.method != "GET" && in.method != "HEAD") || in.path.rfind("/api/", 0) == 0) {
    if (in.has_origin && in.origin != "http://127.0.0.1:" + p &&
        in.origin != "http://localhost:" + p) {
      return true;
    }
    if (in.has_fetch_site && in.fetch_site != "same-origin" && in.fetch_site != "none") return true;
  }
  return false;
}

}  // namespace vxp
