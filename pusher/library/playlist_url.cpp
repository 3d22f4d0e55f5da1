#include "library/playlist_url.h"

#include <algorithm>
#include <cctype>

namespace vxp {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool forbidden_char(unsigned char c) {
  return c <= 0x20 || c == 0x7F || c == '\\';
}

bool host_char(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.';
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
  if (std::any_of(url.begin(), url.end(), [](char c) { return forbidden_char(c); })) {
    return std::nullopt;
  }
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  UrlOrigin o{lower(url.substr(0, colon)), {}, 0};
  if (o.scheme != "https" && o.scheme != "http") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  o.port = o.scheme == "https" ? 443 : 80;
  if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    const std::string_view port = authority.substr(c + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char ch) { return std::isdigit(ch); })) {
      return std::nullopt;
    }
    o.port = std::stoi(std::string(port));
    if (o.port < 1 || o.port > 65535) return std::nullopt;
  }
  if (host.empty() || host.back() == '.' ||
      !std::all_of(host.begin(), host.end(), [](unsigned char ch) { return host_char(ch); })) {
    return std::nullopt;
  }
  o.host = lower(host);
  return o;
}

std::optional<std::string> playlist_link_url(std::string_view link) {
  if (link.size() <= PLAYLIST_LINK_PREFIX.size() ||
      lower(link.substr(0, PLAYLIST_LINK_PREFIX.size())) != PLAYLIST_LINK_PREFIX) {
    return std::nullopt;
  }
  return std::string(link.substr(PLAYLIST_LINK_PREFIX.size()));
}

bool playlist_url_allowed(std::string_view url, const std::optional<std::string>& site) {
  const auto origin = url_origin(url);
  if (!origin) return false;
  if (site) {
    const auto own = url_origin(*site);
    if (own && *own == *origin) return true;
  }
  // The site's host itself, or one whose last labels are the site's host.
  const std::string_view host = origin->host;
  const bool on_site = host == MAP_SITE_HOST ||
                       (host.size() > MAP_SITE_HOST.size() && host.ends_with(MAP_SITE_HOST) &&
                        host[host.size() - MAP_SITE_HOST.size() - 1] == '.');
  return origin->scheme == "https" && origin->port == 443 && on_site;
}

}  // namespace vxp
