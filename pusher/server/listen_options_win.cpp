#include <httplib.h>

#include "server/listen_options.h"

namespace vxp {

// On Windows SO_REUSEADDR lets another program bind a port that is in use and take its
// connections; SO_EXCLUSIVEADDRUSE alone refuses any second binder.
void one_listener_per_port(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                 sizeof yes);
  });
}

}  // namespace vxp
