// The service's routes, listed once: each one's method, path pattern and handler, used both to
// register the handlers and to screen requests before their bodies are read (404 for a path
// no route has, 405 with Allow for another method). Built once by the Service; read-only
// afterwards, so safe from any thread.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace vxp {

struct Route {
  const char* method;        // "GET" (which takes HEAD too), "POST", "PUT" or "DELETE"
  const char* pattern;       // the whole path, as a regular expression; groups in req.matches
  const char* failure_code;  // the error_code of a failure its handler has no code for
  size_t max_body;           // a longer declared body is refused unread (413)
  httplib::Server::Handler handler;                           // one of these two
  httplib::Server::HandlerWithContentReader reading_handler;  // reads the body as it arrives
};

class RouteTable {
 public:
  explicit RouteTable(std::vector<Route> routes);

  // The routes of `path`: those with the pattern of the first route that matches it (none
  // for an unknown path).
  std::vector<const Route*> routes_of(const std::string& path) const;
  // The route of `method` among them; nothing when the method is not allowed.
  const Route* find(const std::string& method, const std::string& path) const;
  // What an Allow header says for these routes.
  static std::string allow(const std::vector<const Route*>& routes);

  void register_on(httplib::Server& server) const;

 private:
  std::vector<Route> routes_;
  std::vector<std::regex> patterns_;  // one per route
};

}  // namespace vxp
