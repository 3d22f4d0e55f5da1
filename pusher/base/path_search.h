// Finds a program the way the host resolves a bare command name.
// Reads the environment; safe from any thread that does not change it at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vxp {

// Searches PATH for an executable named `name`, the way the host resolves a bare command.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

}  // namespace vxp
