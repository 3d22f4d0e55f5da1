// The map catalog kept on disk between processes: for each device and headset folder, what
// the listings learned of each map (its hash, Info.dat's fields, its files' sizes and times
// from the scan), one small file in a folder of the user's cache, so that a new process reads
// and hashes again only the maps whose files changed. The file is JSON Lines: a first line
// {"catalog": "vexmoor-push maps", "version": N, "serial": ..., "target": ...}, then one object
// per map, names of folders and files as folder ids so that any bytes survive; a map object
// may gain fields, and readers take the ones they know. A file that is unreadable, damaged, of
// another version or of another place is ignored; each is written whole or not at all; at
// most MAX_CATALOG_FILES files are kept (the oldest go) and MAX_CATALOG_MAPS maps in each.
// Not thread-safe: the catalog calls it under its listing lock. Processes sharing the folder
// each read a whole file, the last one written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_store.h"
#include "library/installed_map.h"

namespace vxp {

inline constexpr int CATALOG_VERSION = 1;
inline constexpr size_t MAX_CATALOG_MAPS = 20'000;
inline constexpr size_t MAX_CATALOG_FILES = 16;
inline constexpr size_t MAX_CATALOG_BYTES = 64 << 20;

// The file's text for the maps of the device `serial`'s folder `target` (the first `max_maps`
// of them by folder name).
std::string catalog_text(const std::string& serial, const std::string& target,
                         const MapsByFolder& maps, size_t max_maps = MAX_CATALOG_MAPS);
// The maps a file's text holds; nothing when it is damaged, of another version, or of another
// device or folder.
std::optional<MapsByFolder> read_catalog_text(std::string_view text, const std::string& serial,
                                              const std::string& target);

class CatalogFile {
 public:
  // The files go into `folder`; with an empty one nothing is kept on disk.
  CatalogFile(std::filesystem::path folder, FileStore& store);

  // What the file of the place holds; empty when there is none that can be read.
  MapsByFolder load(const std::string& serial, const std::string& target);
  // Keeps `maps` as the place's file. False when it could not be written; the file is then
  // as it was.
  bool save(const std::string& serial, const std::string& target, const MapsByFolder& maps);

 private:
  std::filesystem::path file_of(const std::string& serial, const std::string& target) const;

  std::filesystem::path folder_;
  FileStore& store_;
};

}  // namespace vxp
