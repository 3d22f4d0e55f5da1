// Whether the program at the other end of a loopback TCP connection runs as the same user as
// this service: other accounts on the computer can reach 127.0.0.1 too, and must not drive
// the headset. On Linux the connection's owner comes from the kernel (sock_diag, else
// /proc/net/tcp); on Windows from the owning process of the connection's other end
// (GetExtendedTcpTable) and that process's user. Stateless; safe from any thread.
#pragma once

#include <httplib.h>

namespace vxp {

// False when the other end belongs to another user or cannot be found (a connection from
// elsewhere than this computer, one already gone).
bool peer_is_own_user(socket_t sock);

}  // namespace vxp
