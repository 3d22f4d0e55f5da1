/*
 * Maps device states and map failures to fixed reply strings, through switches without a default
 * label so that compilers can warn of an enumerator left out.
 */
#include "library/reply_codes.h"

namespace vxp {

const char* state_code(DeviceState state) {
  switch (state) {
    case DeviceState::no_adb:
      return "no_adb";
    case DeviceState::none:
      return "none";
    case DeviceState::offline:
      return "offline";
    case DeviceState::unauthorized:
      return "unauthorized";
    case DeviceState::ok:
      return "ok";
  }
  // Reached just for a value outside the enumerators above.
  return "none";
}

const char* failure_code(MapFailure failure) {
  switch (failure) {
    case MapFailure::bad_zip:
      return "bad_zip";
    case MapFailure::no_info:
      return "no_info";
    case MapFailure::host_full:
      return "host_full";
  }
  return "bad_zip";
}

}  // namespace vxp
