#include "server/site_updates.h"

#include <cctype>
#include <set>

#include "server/map_catalog.h"

namespace vxp {

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<MapUpdate> SiteUpdates::find(MapSite& site, const std::vector<InstalledMap>& installed,
                                         bool refresh) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = std::chrono::steady_clock::now();
  std::set<std::string> ask;
  for (const auto& m : installed) {
    if (m.broken || m.hash.empty()) continue;
    const std::string h = lower(m.hash);
    const auto it = answers_.find(h);
    if (refresh || it == answers_.end() || now - it->second.when > KEEP) ask.insert(h);
  }
  if (!ask.empty()) {
    for (auto& [hash, map] : site.by_hashes({ask.begin(), ask.end()})) {
      answers_[hash] = {now, std::move(map)};
    }
  }
  std::vector<MapUpdate> out;
  for (const auto& m : installed) {
    const auto it = answers_.find(lower(m.hash));
    if (it == answers_.end() || !it->second.map) continue;
    const SiteMap& site_map = *it->second.map;
    const SiteVersion* v = chosen_version(site_map);
    if (v && v->state == "Published" && v->hash != lower(m.hash)) {
      out.push_back({m.folder, site_map.key, lower(m.hash), v->hash});
    }
  }
  return out;
}

}  // namespace vxp
