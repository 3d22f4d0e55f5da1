/*
 * Compares the installed maps' hashes with the site's chosen versions in two passes: the first
 * collects hashes without a fresh answer and asks for them together, the second reads only the
 * stored answers.
 */
#include "server/site_updates.h"

#include <cctype>
#include <set>

#include "base/text.h"
#include "library/map_catalog.h"

namespace vxp {

namespace {}  // namespace

std::vector<MapUpdate> SiteUpdates::find(MapSite& site, const std::vector<SharedMap>& installed,
                                         bool refresh) {
  // Held during the site request too, so a second caller waits and then finds the fresh answers.
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = std::chrono::steady_clock::now();
  // A set, so copies of one map in several folders are asked about once.
  std::set<std::string> ask;
  for (const auto& m : installed) {
    if (m->broken || m->hash.empty()) continue;
    const std::string h = ascii_lower(m->hash);
    const auto it = answers_.find(h);
    if (refresh || it == answers_.end() || now - it->second.when > KEEP) ask.insert(h);
  }
  if (!ask.empty()) {
    for (auto& [hash, map] : site.by_hashes({ask.begin(), ask.end()})) {
      // An answer without a map is stored as well, which spares asking again until KEEP has
      // passed.
      answers_[hash] = {now, std::move(map)};
    }
  }
  std::vector<MapUpdate> out;
  for (const auto& m : installed) {
    const auto it = answers_.find(ascii_lower(m->hash));
    if (it == answers_.end() || !it->second.map) continue;
    const SiteMap& site_map = *it->second.map;
    const SiteVersion* v = chosen_version(site_map);
    if (v && v->state == "Published" && v->hash != ascii_lower(m->hash)) {
      out.push_back({m->folder, site_map.key, ascii_lower(m->hash), v->hash});
    }
  }
  return out;
}

}  // namespace vxp
