// The names that the JSON replies give device states and map failures.
// Pure functions; safe from any thread.
#pragma once

#include "archive/map_error.h"
#include "headset/adb.h"

namespace vxp {

// "no_adb", "none", "offline", "unauthorized" or "ok".
const char* state_code(DeviceState state);

// "bad_zip", "no_info" or "host_full".
const char* failure_code(MapFailure failure);

}  // namespace vxp
