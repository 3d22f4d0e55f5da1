/*
 * Claims the single instance through the session bus, or through the lock when the bus is
 * unavailable, and turns whichever answered into one Claim.
 */
#include "desktop/single_instance.h"

#include <exception>
#include <iostream>
#include <memory>
#include <system_error>

#include "desktop/instance_bus.h"
#include "desktop/instance_lock.h"

namespace vxp {

Claim claim_instance(const std::string& given, OnLaunch on_raise) {
  const std::string link = given.substr(0, MAX_LINK_BYTES);
  // Held until the process ends, and never torn down before: the claim ends with the process.
  auto bus = std::make_unique<BusInstance>(APP_ID, on_raise, link);
  if (bus->available()) {
    const Claim claim = bus->outcome();
    bus.release();
    return claim;
  }
  bus.reset();
  try {
    // The bus was given a copy of on_raise, so it is still intact here and can be moved.
    auto lock = std::make_unique<InstanceLock>(runtime_folder(), std::move(on_raise),
                                               std::chrono::seconds(3), link);
    const Claim claim = lock->outcome();
    lock.release();
    return claim;
  } catch (const std::system_error& e) {
    // InstanceError is not a std::system_error, so it passes this handler and reaches the caller.
    std::cerr << "vexmoor-push: runs without the single-instance lock: " << e.what() << "\n";
    return Claim::first;
  }
}

}  // namespace vxp
