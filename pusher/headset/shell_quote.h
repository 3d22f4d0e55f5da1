// Quoting of one word for the headset's POSIX shell.
#pragma once

#include <string>

namespace vxp {

// '' for the empty string; unchanged when made only of [A-Za-z0-9_@%+=:,./-]; otherwise
// enclosed in single quotes, each inner ' written as '"'"'.
std::string Q(const std::string& word);

}  // namespace vxp
