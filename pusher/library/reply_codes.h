// The names that the JSON replies give device states and failures.
// Pure functions; safe from any thread.
#pragma once

#include "archive/map_error.h"
#include "headset/adb.h"

namespace vxp {

// "no_adb", "none", "offline", "unauthorized" or "ok".
const char* state_code(DeviceState state);

// "bad_zip", "no_info" or "host_full".
const char* failure_code(MapFailure failure);

// The failures of the playlists routes.
inline constexpr const char* BAD_PLAYLIST = "bad_playlist";  // no playlist, or too large
inline constexpr const char* BAD_URL = "bad_url";            // not an address to fetch from
inline constexpr const char* FETCH_FAILED = "fetch_failed";  // the site gave no playlist
inline constexpr const char* WRITE_FAILED = "write_failed";  // the headset took no file
inline constexpr const char* DELETE_FAILED = "delete_failed";
inline constexpr const char* NOT_FOUND = "not_found";
inline constexpr const char* BAD_NAME = "bad_name";

}  // namespace vxp
