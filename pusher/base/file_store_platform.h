// The system file store's platform part: the writes whose flushing and replacing are the
// system's own. Safe from any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace vxp {

// Creates or truncates `file` (readable by the user alone), writes `bytes` and flushes them
// to the disk.
bool write_flushed(const std::filesystem::path& file, std::string_view bytes);
// Renames `from` over `to` in one step.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vxp
