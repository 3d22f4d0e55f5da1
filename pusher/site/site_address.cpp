/*
 * Takes URLs apart into one normal form and decides from that form where the client may go.
 * SiteAddress parses its base once, in the constructor; api() builds request addresses from it,
 * and allowed() parses each candidate afresh and compares scheme, host and port. resolve_location
 * only makes an address and grants nothing, so its result has to go through allowed(), as
 * MapSite::fetch does.
 */
#include "site/site_address.h"

#include <cctype>
#include <cstdlib>

#include "base/text.h"

namespace vxp {

namespace {

const char* const REAL_SITE = "https://api.beatsaver.com";

bool host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool ipv6_char(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

bool target_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && c != '\\' && c != '#';
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string origin_text(const Url& u) {
  return u.scheme + "://" + u.host + ":" + std::to_string(u.port);
}

}  // namespace

std::optional<Url> parse_url(const std::string& text) {
  Url u;
  const size_t sep = text.find("://");
  if (sep == std::string::npos) return std::nullopt;
  u.scheme = ascii_lower(text.substr(0, sep));
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  const size_t start = sep + 3;
  size_t end = text.find_first_of("/?", start);
  if (end == std::string::npos) end = text.size();
  const std::string authority = text.substr(start, end - start);
  std::string port_text;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    // `close` below 2 means empty brackets, "[]".
    if (close == std::string::npos || close < 2) return std::nullopt;
    const std::string inside = authority.substr(1, close - 1);
    for (char c : inside) {
      if (!ipv6_char(c)) return std::nullopt;
    }
    u.host = '[';
    u.host += ascii_lower(inside);
    u.host += ']';
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port_text = rest.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    // A user part fails here without a test of its own: in "a@b" the '@' is no host character, and
    // in "a:b@c" the text "b@c" is no port.
    const size_t colon = authority.find(':');
    u.host = ascii_lower(authority.substr(0, colon));
    if (colon != std::string::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
    if (u.host.empty() || u.host.front() == '.' || u.host.front() == '-') return std::nullopt;
    for (char c : u.host) {
      if (!host_char(c)) return std::nullopt;
    }
    while (ends_with(u.host, ".")) u.host.pop_back();  // "host." is the same host
    if (u.host.empty()) return std::nullopt;
  }
  if (!port_text.empty()) {
    // Five digits at most keep atoi from overflowing; 70000 gets past this test and is refused by
    // the range check below.
    if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    u.port = std::atoi(port_text.c_str());
    if (u.port < 1 || u.port > 65535) return std::nullopt;
  } else {
    u.port = u.scheme == "https" ? 443 : 80;
  }
  u.target = text.substr(end);
  for (char c : u.target) {
    if (!target_char(c)) return std::nullopt;
  }
  // "?q=1" becomes "/?q=1", so a parsed target starts with '/'.
  if (u.target.empty() || u.target[0] == '?') u.target = "/" + u.target;
  return u;
}

SiteAddress SiteAddress::from_environment() {
  const char* v = std::getenv("VXP_MAP_SITE");
  // A variable that is set but empty counts as not set.
  if (v && *v) return SiteAddress(std::string(v));
  return SiteAddress(std::nullopt);
}

SiteAddress::SiteAddress(const std::optional<std::string>& override_base) {
  overridden_ = override_base.has_value();
  described_ = override_base.value_or(REAL_SITE);
  std::optional<Url> u = parse_url(described_);
  // The base names a site, not a resource on it: a path ("/api") is kept, a query is not.
  if (u && u->target.find('?') == std::string::npos) {
    while (ends_with(u->target, "/")) u->target.pop_back();
    base_ = std::move(u);
  }
}

std::string SiteAddress::api(const std::string& path_and_query) const {
  // Without a base the result is empty, which allowed() refuses.
  if (!base_) return {};
  std::string out = base_->scheme + "://" + base_->host;
  if (base_->port != (base_->scheme == "https" ? 443 : 80)) {
    out += ':';
    out += std::to_string(base_->port);
  }
  return out + base_->target + path_and_query;
}

bool SiteAddress::allowed(const std::string& url) const {
  if (!base_) return false;
  const std::optional<Url> u = parse_url(url);
  if (!u) return false;
  // Only an override opens its own origin, whatever its scheme or port; the rule below still holds
  // beside it.
  if (overridden_ && origin_text(*u) == origin_text(*base_)) return true;
  // The dot in the tail matters: without it "notbeatsaver.com" would match.
  return u->scheme == "https" && u->port == 443 &&
         (u->host == "beatsaver.com" || ends_with(u->host, ".beatsaver.com"));
}

std::optional<std::string> resolve_location(const std::string& from, const std::string& location) {
  const std::optional<Url> base = parse_url(from);
  if (!base) return std::nullopt;
  // Must come before the test for a single '/', which would take "//host/x" for a path on the old
  // host.
  if (location.rfind("//", 0) == 0) return base->scheme + ":" + location;
  if (!location.empty() && location[0] == '/') {
    return base->scheme + "://" + base->host + ":" + std::to_string(base->port) + location;
  }
  // A relative form such as "next" does not parse and gives nothing.
  if (parse_url(location)) return location;
  return std::nullopt;
}

}  // namespace vxp
