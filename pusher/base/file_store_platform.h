// The system file store's platform part: creating a file and renaming it over another. Safe
// from any thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/file_store.h"

namespace vxp {

// Creates `file`, which must not exist (readable by the user alone), and writes `bytes`.
std::error_code create_file(const std::filesystem::path& file, std::string_view bytes, Sync sync);
// Renames `from` over `to` in one step.
std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to,
                            Sync sync);

}  // namespace vxp
