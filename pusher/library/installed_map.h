// One map folder of the headset as the catalog knows it: what its scan showed, its Info.dat's
// fields and its hash. A plain value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "archive/map_info.h"

namespace vxp {

struct InstalledMap {
  std::string folder;
  bool broken = false;  // Info.dat missing, too large or unreadable
  std::string problem;  // why it is broken
  MapInfo info;
  std::string hash;      // empty when broken
  uint64_t bytes = 0;    // regular files directly in the folder
  int64_t modified = 0;  // the folder's modification time, Unix seconds
  std::string cover;     // the cover's member name as the headset spells it; empty: none
  uint64_t cover_bytes = 0;
  std::string signature;  // the scan's, of its files: another one when any of them changed
  std::map<std::string, uint64_t> files;  // the regular files directly in it, by name: size
};

// A map as listed: shared, never changed once listed, so that a listing, the catalog's memory
// and its file on disk hold the same maps rather than copies.
using SharedMap = std::shared_ptr<const InstalledMap>;

// The maps of one folder of one device, by folder name.
using MapsByFolder = std::map<std::string, SharedMap>;

}  // namespace vxp
