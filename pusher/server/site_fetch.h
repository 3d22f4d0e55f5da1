// A map from the site brought onto the host: looked up, its archive downloaded into a spool
// file (listed in SiteDownloads meanwhile) and saved into a work folder, where it unpacks on a
// thread of its own. Nothing of it asks the headset, so the next map of a queue can be fetched
// while the current one has the headset's turn (SiteFetchesAhead). fetch_site_map is safe from
// any thread; SiteFetchesAhead is thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "library/install_jobs.h"
#include "library/joined_task.h"
#include "library/map_workspace.h"
#include "site/site_map.h"

namespace vxp {

class MapSite;
class SiteDownloads;

// A key or a hash, as the site install route is asked for a map (checked and lower case).
struct SiteMapId {
  std::optional<std::string> key, hash;
  // "key:<key>" or "hash:<hash>": one text for one asked-for map.
  std::string text() const { return key ? "key:" + *key : "hash:" + hash.value_or(""); }
};

struct FetchedMap {
  SiteMap map;
  SiteVersion version;                 // the one downloaded
  std::unique_ptr<MapWorkspace> work;  // its save's failure and the unpacking's outcome inside
  std::chrono::steady_clock::time_point arrived;
};

struct SiteFetchPlace {
  MapSite& site;
  SiteDownloads& downloads;
  std::filesystem::path temp_dir;
  size_t max_content_length;  // the cap of a download
};

// Fetches the map `id` names. `before_download` runs once the map is known, just before its
// archive is asked for; `job`, when given, stops the download once cancelled (InstallFailure
// 409 "cancelled"). Throws SiteError, and ApiError 507 "host_full" for a full spool disk.
FetchedMap fetch_site_map(const SiteFetchPlace& at, const SiteMapId& id,
                          const std::function<void()>& before_download = {},
                          const InstallJobs::Entry* job = nullptr);

// Maps fetched ahead of their install, each on a thread of its own: the page names the map it
// will ask for next, and that map downloads and unpacks while the current one is copied. At
// most MAX_AHEAD are fetched at once; one nobody takes within KEEP is dropped (and its work
// folder removed) when the next one is started. Destroying it waits for the fetches under way.
class SiteFetchesAhead {
 public:
  static constexpr size_t MAX_AHEAD = 2;
  static constexpr std::chrono::seconds KEEP{120};

  using Fetch = std::function<FetchedMap()>;

  // Starts `fetch` for `id` unless that map is already fetched or being fetched, or MAX_AHEAD
  // fetches are kept.
  void start(const SiteMapId& id, Fetch fetch);
  // The map fetched for `id`, once its fetch has ended (it is then no longer kept); nothing
  // when none was started. Throws what the fetch threw.
  std::optional<FetchedMap> take(const SiteMapId& id);

 private:
  struct Ahead {
    std::string id;
    std::chrono::steady_clock::time_point started;
    JoinedTask<FetchedMap> task;
  };

  std::mutex mu_;
  std::list<std::unique_ptr<Ahead>> ahead_;
};

}  // namespace vxp
