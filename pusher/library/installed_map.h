// One map folder of the headset as the catalog knows it: what its scan showed, its Info.dat's
// fields and its hash. A plain value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/map_info.h"

namespace vxp {

// The regular files directly in a map folder with their sizes, sorted by name, each name once:
// a vector rather than a map, since the catalog keeps one for every map it knows.
using FileSizes = std::vector<std::pair<std::string, uint64_t>>;

// Sorts `files` by name, keeping the first entry of each name.
inline void sort_file_sizes(FileSizes& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  files.erase(std::unique(files.begin(), files.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              files.end());
}

// The size of the file `name` in sorted `files`; nothing when it is not there.
inline std::optional<uint64_t> file_size(const FileSizes& files, const std::string& name) {
  const auto it = std::lower_bound(files.begin(), files.end(), name,
                                   [](const auto& f, const std::string& n) { return f.first < n; });
  if (it == files.end() || it->first != name) return std::nullopt;
  return it->second;
}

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
  FileSizes files;        // the regular files directly in it
};

// A map as listed: shared, never changed once listed, so that a listing, the catalog's memory
// and its file on disk hold the same maps rather than copies.
using SharedMap = std::shared_ptr<const InstalledMap>;

// The maps of one folder of one device, by folder name.
using MapsByFolder = std::map<std::string, SharedMap>;

}  // namespace vxp
