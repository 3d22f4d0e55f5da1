// Reading the words adb or the headset's shell printed for a failed command: whether they tell
// that the headset went away, and the cause they end with, when it names no path. Pure
// functions; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace vxp {

// True when `words` say the connection to the device was lost or the device is gone
// (adb's "couldn't read from device", "device offline", "no devices/emulators found", ...).
bool tells_of_lost_headset(const std::string& words);

// The cause at the end of the first failure line of `words`: the text after its last ": ",
// such as "Permission denied" or "No space left on device". Nothing when there is none or it
// names a path or a name in quotes (which may be a folder of the program's own).
std::optional<std::string> plain_cause(const std::string& words);

}  // namespace vxp
