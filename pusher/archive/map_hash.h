// A map's hash as the game's song loader computes it: SHA-1 over Info.dat followed by the
// files it names for hashing (MapInfo::hashed_files), in order, as upper-case hex.
// Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "archive/map_info.h"
#include "base/sha1.h"

namespace vxp {

// The regular file `name` (a map member path) inside `folder`: the exact name, else the one
// whose last component matches in ASCII letter case alone, as the headset's storage does.
std::optional<std::filesystem::path> find_member(const std::filesystem::path& folder,
                                                 const std::string& name);

// The hash of the map in the host folder `folder` whose Info.dat is `info_file`. Files named
// by `info` that are missing are left out, as the loader leaves them out.
std::string map_hash(const std::filesystem::path& folder, const std::filesystem::path& info_file,
                     const MapInfo& info);

}  // namespace vxp
