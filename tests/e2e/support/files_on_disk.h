// Files of a test's headset storage, written and read on the host. Safe from any thread.
#pragma once

#include <filesystem>
#include <string>

#include "map_zip.h"

namespace vxp::e2e {

// Writes `content` to `p`, making its folders first.
void write(const std::filesystem::path& p, const std::string& content);

// Every regular file below `dir`, by its path relative to `dir` (nothing when there is no
// such folder).
Files tree(const std::filesystem::path& dir);

}  // namespace vxp::e2e
