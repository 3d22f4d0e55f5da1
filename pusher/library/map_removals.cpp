/*
 * Keeps a record of each removal under its token and deletes the set-aside folder when the time is
 * up. Records live in `kept_` under `mu_`, and undo, expire and drop_all each take a record out
 * under the lock before they talk to the headset. So only one of them ever works on a given
 * folder, and slow headset calls do not block other requests.
 */
#include "library/map_removals.h"

#include <algorithm>
#include <exception>

#include "headset/map_list.h"
#include "headset/process.h"
#include "headset/removed_maps.h"
#include "headset/staging_owner.h"
#include "library/map_catalog.h"

namespace vxp {

MapRemovals::MapRemovals(MapCatalog& catalog, std::chrono::milliseconds keep)
    : catalog_(catalog),
      keep_(std::min<std::chrono::milliseconds>(keep, std::chrono::minutes(REMOVED_KEEP_MINUTES))),
      expiry_([this] { expire(); }) {}

MapRemovals::~MapRemovals() {
  {
    // Set under the lock so that expire cannot miss it between testing `ending_` and starting to
    // wait. The join comes before drop_all, which then finds no expiry pass still running.
    std::lock_guard<std::mutex> lock(mu_);
    ending_ = true;
  }
  changed_.notify_all();
  expiry_.join();
  drop_all();
}

RemovalOutcome MapRemovals::remove(const HeadsetBridge& bridge, const std::string& target,
                                   const std::vector<std::string>& folders) {
  unsigned long number = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    number = ++made_;
  }
  Kept k{
      bridge, target, removed_folder_path(target, staging_owner(), number, new_marker()), {}, {}};
  // Lives until the function returns or throws, so the catalog also counts the putting back after
  // a failure as part of the removal.
  const MapCatalog::Removal counted(catalog_);
  std::vector<bool> moved;
  try {
    moved = set_maps_aside(bridge, target, k.folder, folders);
  } catch (...) {
    // Cut off half-way: what was moved goes back, as far as the headset lets it; else the
    // sweep takes it with the other expired removals.
    try {
      // All of `folders` is passed because `moved` was never assigned when the call threw: how far
      // it got is not known here.
      put_maps_back(bridge, target, k.folder, folders);
    } catch (const std::exception&) {
    }
    throw;
  }
  RemovalOutcome out;
  for (size_t i = 0; i < folders.size(); ++i) {
    (moved[i] ? out.removed : out.missing).push_back(folders[i]);
  }
  if (out.removed.empty()) {
    drop(k);
    return out;
  }
  k.maps = out.removed;
  k.due = std::chrono::steady_clock::now() + keep_;
  out.token = new_marker();
  {
    std::lock_guard<std::mutex> lock(mu_);
    kept_.emplace(out.token, std::move(k));
  }
  // While nothing is kept the expiry thread waits without a deadline; this makes it look at the
  // new record's.
  changed_.notify_all();
  return out;
}

std::optional<UndoOutcome> MapRemovals::undo(const std::string& token) {
  std::optional<Kept> k;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = kept_.find(token);
    if (it == kept_.end()) return std::nullopt;
    // From here the expiry thread no longer sees the record, and a second undo with the same token
    // gets nothing.
    k.emplace(std::move(it->second));
    kept_.erase(it);
  }
  std::vector<std::optional<std::string>> back;
  try {
    back = put_maps_back(k->bridge, k->target, k->folder, k->maps);
  } catch (...) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!ending_) kept_.emplace(token, std::move(*k));
    throw;
  }
  UndoOutcome out;
  for (size_t i = 0; i < k->maps.size(); ++i) {
    if (back[i]) {
      out.restored.push_back({k->maps[i], *back[i]});
    } else {
      out.lost.push_back(k->maps[i]);
    }
  }
  return out;
}

void MapRemovals::drop_all() {
  std::map<std::string, Kept> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    all.swap(kept_);
  }
  for (const auto& [token, k] : all) drop(k);
}

// Runs in the destructor and on the expiry thread, where an escaping exception would end the
// program.
void MapRemovals::drop(const Kept& k) {
  // Best effort: what the headset does not remove now, a later sweep does.
  try {
    drop_removed_maps(k.bridge, k.folder);
  } catch (const std::exception&) {
  }
}

void MapRemovals::expire() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!ending_) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Kept> due;
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (it->second.due <= now) {
        due.push_back(std::move(it->second));
        it = kept_.erase(it);
      } else {
        next = std::min(next, it->second.due);
        ++it;
      }
    }
    if (!due.empty()) {
      lock.unlock();
      for (const auto& k : due) drop(k);
      lock.lock();
      // The map may have changed while the lock was off, so `ending_` is tested and the deadlines
      // are gathered afresh.
      continue;
    }
    if (next == std::chrono::steady_clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, next);
    }
  }
}

}  // namespace vxp
