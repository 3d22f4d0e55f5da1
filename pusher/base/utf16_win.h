// UTF-8 (the program's text everywhere) to and from UTF-16 (what the wide Windows calls take).
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vxp {

// Bytes that are not valid UTF-8 become U+FFFD.
std::wstring to_utf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view utf16);

}  // namespace vxp
