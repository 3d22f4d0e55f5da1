// Quoting of one word for the headset's POSIX shell.
#pragma once

#include <string>

namespace vxp {

// '' for the empty string; unchanged when made only of [A-Za-z0-9_@%+=:,./-]; otherwise
// enclosed in single quotes, each inner ' written as '"'"'.
std::string Q(const std::string& word);

}  // namespace vxp

namespace vxp {

// A shell assignment that sets `name` to `bytes` exactly, in a command text of plain ASCII:
// every byte but letters, digits and "._-/" is written as printf's octal escape, so that a
// value which is not UTF-8 (which a command line cannot carry on every host), control
// characters and line ends at its end (which a command substitution would cut) all arrive.
std::string shell_variable(const std::string& name, const std::string& bytes);

}  // namespace vxp
