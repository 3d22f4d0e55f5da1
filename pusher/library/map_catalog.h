// What is installed on the headset, as the page and the install see it: every map folder of
// the target with its Info.dat read and its hash, remembered between listings (for each
// device and folder apart) so that only folders that changed are read and hashed again;
// covers pulled when asked and kept in a small cache keyed by the device, the folder and its
// state. Info.dat files are read a few MiB at a time, so a listing's memory stays bounded
// whatever the number of maps. What the listings learn is kept on disk too (CatalogFile), so
// that a new process reads and hashes only the folders that changed since. Thread-safe: one
// listing runs at a time; covers and listings may overlap, and so may the installs' moves,
// which a listing knows of.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "headset/map_list.h"
#include "library/catalog_file.h"
#include "library/installed_map.h"

namespace vxp {

struct MapListing {
  std::vector<SharedMap> maps;  // newest first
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
  // Files for copies and pulls go into `temp_dir` on the host; the catalog's files on disk
  // into `disk_dir` through `store` (an empty `disk_dir`: kept in memory only).
  explicit MapCatalog(std::filesystem::path temp_dir, std::filesystem::path disk_dir = {},
                      FileStore& store = system_file_store());

  // Lists the maps in `target` of the device `bridge` speaks to. Failures of the adb runs
  // pass on.
  MapListing list(const HeadsetBridge& bridge, const std::string& target);

  // Takes note of a map just installed as `folder` of `target`, as the headset showed it after
  // the move, with its Info.dat read and its hash: the next listing need not read or hash it
  // while it stays as it is. Forgotten when the listing is of another device or folder.
  void remember(const HeadsetBridge& bridge, const std::string& target, const std::string& folder,
                const ScannedFolder& scanned, const MapInfo& info, const std::string& hash);

  // The maps that the last listing of each folder of the device `serial` saw, with those
  // installed since. Never asks the headset.
  std::vector<InstalledMap> known(const std::string& serial);

  // True when the last listing of the device `bridge` speaks to saw `folder`.
  bool seen(const HeadsetBridge& bridge, const std::string& target, const std::string& folder);

  // While one lives, a move of `folder` into place is under way: a listing that then misses
  // the folder (it stands aside for a moment) lists it as it was.
  class Moving {
   public:
    Moving(MapCatalog& catalog, std::string key);
    ~Moving();
    Moving(const Moving&) = delete;
    Moving& operator=(const Moving&) = delete;

   private:
    MapCatalog& catalog_;
    std::string key_;
  };
  Moving moving(const HeadsetBridge& bridge, const std::string& target, const std::string& folder);

  // The cover of `folder` as the last listing of `target` saw it; nothing when it has none.
  std::optional<Cover> cover(const HeadsetBridge& bridge, const std::string& target,
                             const std::string& folder);

  // Removes `folder` from `target`: false when no such folder is there (HeadsetMaps::remove).
  bool remove(const HeadsetBridge& bridge, const std::string& target, const std::string& folder);

  // While one lives, a removal of maps from the device is under way (counted as remove()
  // counts its own).
  class Removal {
   public:
    explicit Removal(MapCatalog& catalog);
    ~Removal();
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;

   private:
    MapCatalog& catalog_;
  };

  // How many removals have begun: a listing taken before the count changed may show a map
  // that is gone.
  uint64_t removals_begun();
  // Waits until every removal begun has ended.
  void wait_for_removals();

 private:
  std::filesystem::path temp_dir_;

  using Maps = MapsByFolder;

  // The maps this process knows of a place: at first, what its file on disk holds. Called
  // under list_mu_.
  Maps& known_place(const std::string& serial, const std::string& target);
  // Reads Info.dat and the hashes of the folders that the scan found changed.
  void read_changed(const HeadsetMaps& headset, const std::string& target, const Scan& scan,
                    const std::vector<std::shared_ptr<InstalledMap>>& changed);

  std::mutex list_mu_;                 // one listing at a time; guards what follows
  std::map<std::string, Maps> cache_;  // by place: the device's serial and the target folder
  std::set<std::string> unsaved_;      // places with maps installed since the file was written
  CatalogFile disk_;

  std::mutex cover_mu_;                              // guards what follows
  std::map<std::string, Maps> seen_;                 // the last listing of each place
  std::list<std::pair<std::string, Cover>> covers_;  // newest first; key place, folder, state
  size_t cover_bytes_ = 0;

  std::mutex removal_mu_;  // guards the counts
  std::condition_variable removal_ended_;
  uint64_t removals_begun_ = 0;
  uint64_t removals_ended_ = 0;

  std::mutex moves_mu_;                    // guards what follows
  std::map<std::string, int> moving_;      // place + folder: moves under way
  std::map<std::string, uint64_t> moved_;  // place + folder: when its last move ended
  uint64_t moves_ended_ = 0;               // counts the moves that ended
  bool moved_since(const std::string& key, uint64_t ended_before);
};

}  // namespace vxp
