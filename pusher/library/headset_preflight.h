// The headset checks of one install: the device state and the custom-levels folder, and, while
// the upload still arrives, the install's preparation when no other install has the turn.
// Where the device and its folder are expected (the device asked for, else the last one found
// ready, with the folder found there before), the first folder probe and the preparation run
// on that device beside the device list; they count only when the list then chooses that very
// device and folder ready. None of it changes anything on the headset but this process's own
// staging and stale staging folders. One owner, one thread; it outlives what it prepares.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "headset/adb.h"
#include "library/install_context.h"
#include "library/joined_task.h"
#include "library/prepared_install.h"

namespace vxp {

class HeadsetPreflight {
 public:
  using Clock = std::chrono::steady_clock;

  // `bridge` is the request's: it speaks to the device asked for, or to the one it picks.
  HeadsetPreflight(InstallContext& context, const HeadsetBridge& bridge);
  HeadsetPreflight(const HeadsetPreflight&) = delete;
  HeadsetPreflight& operator=(const HeadsetPreflight&) = delete;

  // Starts the checks and, when the turn is free, the preparation on a thread of their own, for
  // an upload still arriving. At most once.
  void start_early();

  // The target folder of the ready headset, for a map that had arrived at `arrived`: the early
  // checks' outcome while it keeps, else checks made now. Throws InstallFailure 400 with the
  // device state's code, or "no_mods".
  std::string ready_target(Clock::time_point arrived);

  // The install prepared on that folder: the early one when nobody has had the turn since,
  // else one prepared now (waiting for the turn). After ready_target().
  std::unique_ptr<PreparedInstall> prepared();

 private:
  struct Check {
    DeviceState state = DeviceState::none;
    std::optional<std::string> target;
    Clock::time_point when;
  };
  struct Early {
    Check check;
    std::unique_ptr<PreparedInstall> prepared;  // none when the turn was not free
  };

  struct Place {
    std::string serial;
    std::optional<std::string> target;
  };
  std::optional<Place> expected_place() const;
  Check check_headset(const std::optional<Place>& expected);
  Early run_early();

  InstallContext& context_;
  const HeadsetBridge& bridge_;
  std::optional<HeadsetBridge> named_;  // the expected device, for the early preparation
  Early done_;
  JoinedTask<Early> early_;  // last: joined before what it uses goes
};

}  // namespace vxp
