// The choice of the service's port on 127.0.0.1. Stateless; safe from any thread.
#pragma once

namespace vxp {

inline constexpr int PREFERRED_PORT = 8766;

// `preferred` when a socket with SO_REUSEADDR can be bound to it on 127.0.0.1, otherwise a
// free port that the system assigns. Neither probe socket listens, and both are closed before
// it returns. Throws std::system_error when no socket can be had at all.
int pick_port(int preferred = PREFERRED_PORT);

}  // namespace vxp
