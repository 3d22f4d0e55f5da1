// Small text helpers shared by the layers.
// Pure functions; safe from any thread.
#pragma once

#include <string>

namespace vxp {

// Leading and trailing white space removed.
std::string trim(const std::string& s);

// ASCII letters in lower case; other bytes as they are.
std::string ascii_lower(std::string s);

// Equal when ASCII letters are compared without their case (file names on the headset).
bool same_ignoring_case(const std::string& a, const std::string& b);

}  // namespace vxp
