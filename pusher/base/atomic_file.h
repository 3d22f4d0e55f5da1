// A small file replaced whole: readers see the old bytes or the new ones, never a mix, and a
// crash part-way leaves the old file as it was.
// Safe from any thread; two writers of one path at once leave one of the two files whole.
#pragma once

#include <filesystem>
#include <string_view>

namespace vxp {

// Writes `bytes` to a fresh temporary file beside `path`, flushes it to the disk and renames
// it over `path` (on Windows a replace that works when `path` exists). The folder must exist.
// Throws std::system_error; the temporary file is removed on failure.
void replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vxp
