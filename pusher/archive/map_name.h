// Naming rules for installed maps: the suggested name from an upload's file name.
// Pure text functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vxp {

// A non-empty folder name, safe inside a quoted headset path and on FAT.
std::string clean_name(const std::string& name);

// The longest file name, in bytes, that the headset's file system (and most others) takes.
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// At most `max_bytes` of `text`, cut before a UTF-8 continuation byte so that no character
// is split.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// The folder name for a map in the root layout, from a file name as the user knows it: the
// last path component (slash only; with `windows`, also backslash and a leading drive
// prefix), its last extension cut when a non-dot precedes it, then clean_name.
std::string name_from_file(const std::string& file_name, bool windows);

}  // namespace vxp
