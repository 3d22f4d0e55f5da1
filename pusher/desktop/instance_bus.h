// The single-instance claim on the session bus: a unique GApplication name. The application
// lives on a thread of its own with its own main context, so it needs nothing of the window's
// toolkit; the raise callback runs on that thread. The object itself is for one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/single_instance.h"

namespace vxp {

class BusInstance {
 public:
  // Registers `app_id` on the session bus; when another process owns it, asks that one to
  // activate (raise), or with a `link`, to run its "open-link" action with it. Never throws:
  // without a bus, available() is false.
  BusInstance(const std::string& app_id, OnLaunch on_launch, const std::string& link = "");
  ~BusInstance();  // leaves the bus
  BusInstance(const BusInstance&) = delete;
  BusInstance& operator=(const BusInstance&) = delete;

  bool available() const { return available_; }
  Claim outcome() const { return outcome_; }

 private:
  struct Serving;  // the thread and its main loop, while this is the first instance

  bool available_ = false;
  Claim outcome_ = Claim::handed_over;
  std::unique_ptr<Serving> serving_;
};

}  // namespace vxp
