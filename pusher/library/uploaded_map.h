// What an uploaded map is, read from its unpacked folder on the host: its Info.dat read and
// checked the way the game would load it (a form it does not know is taken unchecked), and
// its hash. Pure functions of the folder's files; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "archive/map_info.h"

namespace vxp {

struct UploadedMap {
  MapInfo info;
  std::string hash;
  // Its files by path and size, for telling a whole installed copy from one that lost or
  // changed a file; none: not looked at.
  std::map<std::string, uint64_t> sizes;
};

// Throws InstallFailure 400 "bad_map" with the reason when the game would not load the map.
UploadedMap examine(const std::filesystem::path& folder);

}  // namespace vxp
