// Which installed maps have a newer published version on the site (GET /api/site/updates):
// each map's hash looked up at most once an hour unless asked to look again, 50 hashes per
// request. Thread-safe: one look at a time; the answers are kept between looks.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/installed_map.h"
#include "site/map_site.h"

namespace vxp {

struct MapUpdate {
  std::string folder, key, hash, new_hash;
};

class SiteUpdates {
 public:
  static constexpr std::chrono::hours KEEP{1};

  // The updates for `installed`; hashes whose answer is older than KEEP (all of them with
  // `refresh`) are asked of the site first. Throws SiteError.
  std::vector<MapUpdate> find(MapSite& site, const std::vector<SharedMap>& installed, bool refresh);

 private:
  struct Answer {
    std::chrono::steady_clock::time_point when;
    std::optional<SiteMap> map;
  };
  std::mutex mu_;
  std::map<std::string, Answer> answers_;  // by lower-case hash
};

}  // namespace vxp
