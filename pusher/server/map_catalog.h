// What is installed on the headset, as the page and the install see it: every map folder of
// the target with its Info.dat read and its hash, remembered between listings so that only
// folders that changed are read and hashed again; covers pulled when asked and kept in a
// small cache keyed by the folder's state. Thread-safe: one listing runs at a time; covers
// and listings may overlap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/map_info.h"
#include "headset/map_list.h"

namespace vxp {

struct InstalledMap {
  std::string folder;
  bool broken = false;  // Info.dat missing, too large or unreadable
  MapInfo info;
  std::string hash;      // empty when broken
  uint64_t bytes = 0;    // regular files directly in the folder
  int64_t modified = 0;  // the folder's modification time, Unix seconds
  std::string cover;     // the cover's member name as the headset spells it; empty: none
  std::string signature;
  std::map<std::string, uint64_t> files;  // the regular files directly in it, by name: size
};

struct MapListing {
  std::vector<InstalledMap> maps;  // newest first
  std::optional<uint64_t> free_bytes;
};

struct Cover {
  std::string bytes;
  std::string content_type;
};

// The content type of an image by its file name's ending.
std::string image_type(const std::string& file_name);

class MapCatalog {
 public:
  // Files for copies and pulls go into `temp_dir` on the host.
  explicit MapCatalog(std::filesystem::path temp_dir);

  // Lists the maps in `target` of the device `bridge` speaks to. Failures of the adb runs
  // pass on.
  MapListing list(const HeadsetBridge& bridge, const std::string& target);

  // Takes note of a map just installed as `folder` of `target`, as the headset showed it after
  // the move, with its Info.dat read and its hash: the next listing need not read or hash it
  // while it stays as it is. Forgotten when the listing is of another device or folder.
  void remember(const HeadsetBridge& bridge, const std::string& target, const std::string& folder,
                const ScannedFolder& scanned, const MapInfo& info, const std::string& hash);

  // True when the last listing saw `folder`.
  bool seen(const std::string& folder);

  // The cover of `folder` as the last listing of `target` saw it; nothing when it has none.
  std::optional<Cover> cover(const HeadsetBridge& bridge, const std::string& target,
                             const std::string& folder);

  // Removes `folder` from `target`: false when no such folder is there (HeadsetMaps::remove).
  bool remove(const HeadsetBridge& bridge, const std::string& target, const std::string& folder);

 private:
  std::filesystem::path temp_dir_;

  std::mutex list_mu_;        // one listing at a time; guards the map cache
  std::string cached_place_;  // the device's serial and the target folder the cache is of
  std::map<std::string, InstalledMap> cache_;  // by folder

  std::mutex cover_mu_;                              // guards what follows
  std::map<std::string, InstalledMap> seen_;         // the last listing, by folder
  std::list<std::pair<std::string, Cover>> covers_;  // newest first; key folder + signature
  size_t cover_bytes_ = 0;
};

}  // namespace vxp
