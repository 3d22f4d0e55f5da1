// Small text helpers shared by the layers.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace vxp {

// Leading and trailing white space removed.
std::string trim(const std::string& s);

// ASCII letters in lower case; other bytes as they are.
std::string ascii_lower(std::string s);

// Equal when ASCII letters are compared without their case (file names on the headset).
bool same_ignoring_case(const std::string& a, const std::string& b);

// The length of the valid UTF-8 sequence at `at` (1 to 4), or 0 when there is none: no
// overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8_sequence(const std::string& s, size_t at);

// True when the whole of `s` is valid UTF-8.
bool is_utf8(const std::string& s);

}  // namespace vxp
