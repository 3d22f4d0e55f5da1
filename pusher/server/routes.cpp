// GCC 12 warns of a std::function member in std::regex's own automaton as maybe used
// uninitialised when it builds a regex with sanitizers at -O1: a false report
// inside the standard library, which -Werror would make fatal.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "server/routes.h"

namespace vxp {

namespace {

bool takes(const Route& r, const std::string& method) {
  return method == r.method || (method == "HEAD" && std::string(r.method) == "GET");
}

}  // namespace

RouteTable::RouteTable(std::vector<Route> routes) : routes_(std::move(routes)) {
  for (const auto& r : routes_) patterns_.emplace_back(r.pattern);
}

std::vector<const Route*> RouteTable::routes_of(const std::string& path) const {
  std::vector<const Route*> out;
  for (size_t i = 0; i < routes_.size(); ++i) {
    if (!std::regex_match(path, patterns_[i])) continue;
    for (const auto& r : routes_) {
      if (std::string(r.pattern) == routes_[i].pattern) out.push_back(&r);
    }
    break;
  }
  return out;
}

const Route* RouteTable::find(const std::string& method, const std::string& path) const {
  for (const Route* r : routes_of(path)) {
    if (takes(*r, method)) return r;
  }
  return nullptr;
}

std::string RouteTable::allow(const std::vector<const Route*>& routes) {
  std::string out;
  for (const Route* r : routes) {
    out += (out.empty() ? "" : ", ") + std::string(r->method);
    if (std::string(r->method) == "GET") out += ", HEAD";
  }
  return out;
}

void RouteTable::register_on(httplib::Server& server) const {
  for (const auto& r : routes_) {
    const std::string method = r.method;
    if (method == "GET") {
      server.Get(r.pattern, r.handler);
    } else if (method == "POST" && r.reading_handler) {
      server.Post(r.pattern, r.reading_handler);
    } else if (method == "POST") {
      server.Post(r.pattern, r.handler);
    } else if (method == "PUT") {
      server.Put(r.pattern, r.handler);
    } else if (method == "DELETE") {
      server.Delete(r.pattern, r.handler);
    }
  }
}

}  // namespace vxp
