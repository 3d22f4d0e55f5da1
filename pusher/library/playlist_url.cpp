#include "library/playlist_url.h"

#include "base/text.h"
#include "site/site_address.h"

namespace vxp {

namespace {

// Whether the host of `url` is written with a final dot ("beatsaver.com."). The site's client
// takes that as the same host; a playlist's address, text that a user or a link gave, is taken
// only as the site itself writes its addresses.
bool host_ends_in_dot(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t port = authority.rfind(':');
  const std::string_view host =
      port != std::string_view::npos && authority.find(']', port) == std::string_view::npos
          ? authority.substr(0, port)
          : authority;
  return !host.empty() && host.back() == '.';
}

}  // namespace

bool is_playlist_link(std::string_view arg) {
  constexpr std::string_view scheme = "bsplaylist://";
  return arg.size() >= scheme.size() &&
         same_ignoring_case(std::string(arg.substr(0, scheme.size())), std::string(scheme));
}

std::optional<std::string> playlist_link_url(std::string_view link) {
  if (link.size() <= PLAYLIST_LINK_PREFIX.size()) return std::nullopt;
  if (!same_ignoring_case(std::string(link.substr(0, PLAYLIST_LINK_PREFIX.size())),
                          std::string(PLAYLIST_LINK_PREFIX))) {
    return std::nullopt;
  }
  return std::string(link.substr(PLAYLIST_LINK_PREFIX.size()));
}

bool playlist_url_allowed(std::string_view url, const std::optional<std::string>& site) {
  return !host_ends_in_dot(url) && SiteAddress(site).allowed(std::string(url));
}

}  // namespace vxp
