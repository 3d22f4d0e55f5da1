// Where the map site's client may go: the API's base address, and the rule that decides
// which file URLs (and redirects) may be fetched. The base is https://api.beatsaver.com unless
// VXP_MAP_SITE names another (tests, mirrors), which alone may be plain http. File URLs are
// https on beatsaver.com or a host below it, or on exactly VXP_MAP_SITE's scheme, host and
// port as well. Plain values; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace vxp {

// An absolute http(s) URL taken apart. Only plain forms parse: no user part, a host of
// letters, digits, '-' and '.' (or a bracketed IPv6 address), a decimal port, and a path and
// query of visible ASCII without '\' or '#'.
struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case
  int port = 0;        // the scheme's own when none is written
  std::string target;  // path and query, at least "/"
};
std::optional<Url> parse_url(const std::string& text);

class SiteAddress {
 public:
  // The base from VXP_MAP_SITE, else the real site. An unusable VXP_MAP_SITE leaves the
  // address invalid: every request then fails as unreachable.
  static SiteAddress from_environment();
  // `override_base` as VXP_MAP_SITE would give it (nothing: the real site).
  explicit SiteAddress(const std::optional<std::string>& override_base);

  bool valid() const { return base_.has_value(); }
  // The API address for `path_and_query` ("/maps/id/1a2b").
  std::string api(const std::string& path_and_query) const;
  // True when `url` may be fetched: the API's own origin, or a file URL under the rule.
  bool allowed(const std::string& url) const;
  // What the base was given as, for the log.
  const std::string& described() const { return described_; }

 private:
  std::optional<Url> base_;
  bool overridden_ = false;
  std::string described_;
};

// The address a Location header names, resolved against the URL that answered with it
// (absolute, scheme-relative "//host/..." or an absolute path "/..."); nothing otherwise.
std::optional<std::string> resolve_location(const std::string& from, const std::string& location);

}  // namespace vxp
