// One running app per user. The first launch holds the claim for the life of the process and
// hears of every later launch through its raise callback; a later launch hands its request to
// the first and ends. Where there is a session bus the claim is a unique GApplication name on
// it (instance_bus.h), otherwise a lock in the user's runtime folder (instance_lock.h).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace vxp {

enum class Claim {
  first,        // this process is the one instance; later launches reach its raise callback
  handed_over,  // another instance runs and has been asked to come to the front
};

// Another instance holds the claim but does not take the request.
class InstanceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The application's name on the session bus.
inline constexpr const char* APP_ID = "org.vexmoor.Push";

// What a later launch asks of the first: to come to the front, and with a one-click link (the
// text as it was given, checked by the receiver), to take it; "" when it gives none.
using OnLaunch = std::function<void(const std::string& link)>;

// Claims the instance for this process, once, at start-up, for a launch given `link` ("" for
// none), which a later launch hands to the first. `on_launch` runs on a background thread,
// once for each later launch. Without a bus or a usable runtime folder the process runs
// unclaimed (said on standard error) and the answer is first. Throws InstanceError.
Claim claim_instance(const std::string& link, OnLaunch on_launch);

// The longest link handed over; a longer one is cut (and so refused by the receiver). A
// playlist's link carries a whole address, which for a private playlist includes a signature.
inline constexpr size_t MAX_LINK_BYTES = 2048;

}  // namespace vxp
