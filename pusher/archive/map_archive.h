// Unpacks a map archive, finds the folder that holds Info.dat and names it.
// Stateless; calls with distinct destinations may run at once on any threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "archive/extract_fs.h"
#include "archive/map_error.h"

namespace vxp {

struct ExtractedMap {
  std::filesystem::path folder;  // the host folder that holds Info.dat
  std::string name;              // the suggested folder name on the headset
};

// True when `folder` itself holds a regular file named info.dat in any ASCII letter case.
bool has_info(const std::filesystem::path& folder);

// Unpacks `zip_path` below `dest` and finds the map. `fallback_name` (the upload's file name)
// names a map in the root layout; where absent or empty, the file name in zip_path does.
// Throws MapError when the archive cannot be used (see extract_archive for its other failures).
ExtractedMap extract_map(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                         const std::optional<std::string>& fallback_name = std::nullopt);

// The same, writing through `fs` (tests pass a file system that fills up or lies about space).
ExtractedMap extract_map(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                         const std::optional<std::string>& fallback_name, ExtractFs& fs);

}  // namespace vxp
