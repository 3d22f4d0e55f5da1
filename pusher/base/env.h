// Environment variables that hold paths, read so that names outside ASCII survive on every
// host. Safe from any thread that does not change the environment at the same time.
#pragma once

#include <filesystem>
#include <optional>

namespace vxp {

// The value of `name` as a path; nothing when it is unset or empty.
std::optional<std::filesystem::path> env_path(const char* name);

}  // namespace vxp
