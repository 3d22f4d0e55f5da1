// Retrying a system call that a signal interrupted.
// Stateless; safe from any thread.
#pragma once

#include <cerrno>

namespace vxp {

// Calls `call` again for as long as it fails with EINTR (returns -1 with errno EINTR): a signal
// that arrived during a blocking call is no failure of the call. Returns the last result.
template <typename Call>
auto retry_on_eintr(Call&& call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

}  // namespace vxp
