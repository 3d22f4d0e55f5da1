// Small text helpers shared by the layers.
// Pure functions; safe from any thread.
#pragma once

#include <string>

namespace vxp {

// Leading and trailing white space removed.
std::string trim(const std::string& s);

}  // namespace vxp
