// The listening socket's options: one service per port, so a second copy fails to bind.
#pragma once

namespace httplib {
class Server;
}

namespace vxp {

void one_listener_per_port(httplib::Server& server);

}  // namespace vxp
