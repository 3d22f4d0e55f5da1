// Unpacks a map archive, finds the folders that hold Info.dat and names them: one map in the
// root layout, or every first-level folder that holds one (a map pack).
// Stateless; calls with distinct destinations may run at once on any threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/extract_fs.h"
#include "archive/map_error.h"

namespace vxp {

struct ExtractedMap {
  std::filesystem::path folder;  // the host folder that holds Info.dat
  std::string name;              // the suggested folder name on the headset
};

// True when `folder` itself holds a regular file named info.dat in any ASCII letter case.
bool has_info(const std::filesystem::path& folder);

// Unpacks `zip_path` below `dest` and finds its maps: `dest` itself when it holds Info.dat,
// else each first-level folder that does, in code point order of their names. Throws
// MapError(no_info) when there is none; when an Info.dat lies two folders deep, its detail says
// where. The other failures are extract_map's.
std::vector<ExtractedMap> extract_maps(const std::filesystem::path& zip_path,
                                       const std::filesystem::path& dest,
                                       const std::optional<std::string>& fallback_name,
                                       ExtractFs& fs);
std::vector<ExtractedMap> extract_maps(const std::filesystem::path& zip_path,
                                       const std::filesystem::path& dest,
                                       const std::optional<std::string>& fallback_name);

// The first map of extract_maps: unpacks `zip_path` below `dest` and finds the map. `fallback_name`
// (the upload's file name) names a map in the root layout; where absent or empty, the file name in
// zip_path does. Throws MapError when the archive cannot be used (see extract_archive for its other
// failures).
ExtractedMap extract_map(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                         const std::optional<std::string>& fallback_name = std::nullopt);

// The same, writing through `fs` (tests pass a file system that fills up or lies about space).
ExtractedMap extract_map(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                         const std::optional<std::string>& fallback_name, ExtractFs& fs);

}  // namespace vxp
