// The user's home folder.
// Reads the environment; safe from any thread that does not change it at the same time.
#pragma once

#include <filesystem>

namespace vxp {

// The user's home folder.
std::filesystem::path home_dir();

}  // namespace vxp
