// Naming rules for installed maps: the suggested name from an upload's file name.
// Pure text functions; safe from any thread.
#pragma once

#include <string>

namespace vxp {

// A non-empty folder name, safe inside a quoted headset path and on FAT.
std::string clean_name(const std::string& name);

// The folder name for a map in the root layout, from a file name as the user knows it: the
// last path component (slash only; with `windows`, also backslash and a leading drive
// prefix), its last extension cut when a non-dot precedes it, then clean_name.
std::string name_from_file(const std::string& file_name, bool windows);

}  // namespace vxp
