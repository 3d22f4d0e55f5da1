// Removals that can be undone: the chosen map folders are moved aside on the headset
// (removed_maps.h) and kept there for a while, under a token the page gives back to undo the
// removal; when that time is over, or the service ends, they are removed for good.
// Thread-safe: removals and undos of any number of requests at once; one thread of its own
// removes what has expired, and is joined when the object goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "headset/adb.h"

namespace vxp {

class MapCatalog;

struct RemovalOutcome {
  std::string token;                 // empty when nothing was removed
  std::vector<std::string> removed;  // the folders moved aside
  std::vector<std::string> missing;  // those that were not there
};

struct PutBack {
  std::string folder;  // the name it had
  std::string now;     // the name it has again ("<name> (2)" when its own was taken)
};

struct UndoOutcome {
  std::vector<PutBack> restored;
  std::vector<std::string> lost;  // no longer in the removal's folder
};

class MapRemovals {
 public:
  // Removals are kept for `keep` (at most REMOVED_KEEP_MINUTES, which the sweep of another
  // run counts on); `catalog` counts them as removals for the installs.
  MapRemovals(MapCatalog& catalog, std::chrono::milliseconds keep);
  // Removes for good what is still kept, as far as the headset answers.
  ~MapRemovals();
  MapRemovals(const MapRemovals&) = delete;
  MapRemovals& operator=(const MapRemovals&) = delete;

  // Moves `folders` of `target` on the device `bridge` speaks to (chosen already) aside.
  // Failures of the adb run pass on (the folders moved before it failed stay kept).
  RemovalOutcome remove(const HeadsetBridge& bridge, const std::string& target,
                        const std::vector<std::string>& folders);

  // Puts back what the removal `token` moved aside; nothing when no such removal is kept
  // (never made, undone already, or expired). When the headset cannot be reached the removal
  // stays kept until its time, and the failure passes on.
  std::optional<UndoOutcome> undo(const std::string& token);

  // Removes for good every removal still kept (the app quits).
  void drop_all();

  std::chrono::milliseconds keep() const { return keep_; }

 private:
  struct Kept {
    HeadsetBridge bridge;
    std::string target, folder;  // where the maps were, and where they are kept
    std::vector<std::string> maps;
    std::chrono::steady_clock::time_point due;
  };
  void expire();
  static void drop(const Kept& k);

  MapCatalog& catalog_;
  const std::chrono::milliseconds keep_;

  std::mutex mu_;  // guards what follows
  std::condition_variable changed_;
  std::map<std::string, Kept> kept_;  // by token
  unsigned long made_ = 0;
  bool ending_ = false;
  std::thread expiry_;  // last: started when all else is there
};

}  // namespace vxp
