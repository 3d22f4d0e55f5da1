#include <httplib.h>
#include <sys/socket.h>

#include "server/listen_options.h"

namespace vxp {

// Only SO_REUSEADDR: the library's default SO_REUSEPORT would let a second copy share the
// port, and a port whose last connections linger in TIME_WAIT still binds.
void one_listener_per_port(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

}  // namespace vxp
