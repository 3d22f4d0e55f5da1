// The maps installed in the target folder on the headset, read with a handful of adb commands
// whatever their number: one scan of every folder's files and the free space, then, for the
// folders that changed since the last listing, their Info.dat and their hash computed on the
// headset. Covers are pulled when asked and kept in a small cache. Thread-safe: one listing
// runs at a time; covers and listings may overlap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "adb.h"
#include "map_info.h"

namespace vxp {

struct InstalledMap {
  std::string folder;
  bool broken = false;  // Info.dat missing, too large or unreadable
  MapInfo info;
  std::string hash;       // empty when broken
  uint64_t bytes = 0;     // regular files directly in the folder
  int64_t modified = 0;   // the folder's modification time, Unix seconds
  std::string cover;      // the cover's member name as the headset spells it; empty: none
  std::string signature;  // changes whenever a file of the folder changes
};

struct MapListing {
  std::vector<InstalledMap> maps;  // newest first
  std::optional<uint64_t> free_bytes;
};

// One file or folder line of the scan.
struct ScannedEntry {
  std::string name;  // below the map folder; empty for the folder itself
  uint64_t size = 0;
  int64_t mtime = 0;
  bool regular = false;
};

struct ScannedFolder {
  std::vector<ScannedEntry> entries;
  std::string signature;
};

struct Scan {
  std::optional<uint64_t> free_bytes;
  std::map<std::string, ScannedFolder> folders;
};

// The scan command's text for the target folder, and the reading of its output.
std::string scan_command(const std::string& target, const std::string& marker);
Scan parse_scan(const std::string& output, const std::string& marker);

// Splits the output of a marked script: each part follows a line "<marker> <index>".
std::map<size_t, std::string> split_marked(const std::string& output, const std::string& marker);

// The member of `folder` whose name is `name` in any ASCII letter case (exact wins).
std::optional<std::string> find_entry(const ScannedFolder& folder, const std::string& name);

struct Cover {
  std::string bytes;
  std::string content_type;
};

// The content type of an image by its file name's ending.
std::string image_type(const std::string& file_name);

class MapLister {
 public:
  // Host files for pulls and scripts go into `temp_dir`.
  MapLister(const HeadsetBridge& bridge, std::filesystem::path temp_dir);

  // Lists the maps in `target`. Failures of the adb runs pass on.
  MapListing list(const std::string& target);

  // The cover of `folder` as the last listing of `target` saw it; nothing when it has none.
  std::optional<Cover> cover(const std::string& target, const std::string& folder);

  // True when the last listing saw `folder`.
  bool seen(const std::string& folder);

  // Removes `folder` from `target`. False when no such folder is there; throws
  // std::runtime_error with the headset's text when the removal failed.
  bool remove(const std::string& target, const std::string& folder);

 private:
  std::string run_script(const std::string& target, const std::string& script);
  void read_infos(const std::string& target, std::vector<InstalledMap*>& maps, const Scan& scan,
                  const std::string& marker);
  void hash_on_headset(const std::string& target, std::vector<InstalledMap*>& maps,
                       const Scan& scan, const std::string& marker);

  const HeadsetBridge& bridge_;
  std::filesystem::path temp_dir_;

  std::mutex list_mu_;  // one listing at a time; guards the map cache
  std::string cached_target_;
  std::map<std::string, InstalledMap> cache_;  // by folder

  std::mutex cover_mu_;                              // guards the cover cache and `seen_`
  std::map<std::string, InstalledMap> seen_;         // the last listing, by folder, for covers
  std::list<std::pair<std::string, Cover>> covers_;  // newest first; key folder + signature
  size_t cover_bytes_ = 0;
};

}  // namespace vxp
