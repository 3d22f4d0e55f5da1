// The system file store's platform part: writing a file and renaming it over another. Safe
// from any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace vxp {

// Creates or truncates `file` (readable by the user alone) and writes `bytes`.
bool write_file(const std::filesystem::path& file, std::string_view bytes);
// Renames `from` over `to` in one step.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vxp
