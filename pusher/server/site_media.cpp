/*
 * Serves covers and previews from a byte-bounded list, most recently used first, and otherwise
 * fetches them by URLs remembered per map key. The mutex guards the URLs, the items and their byte
 * count, and is released around calls to the site, so a slow fetch holds up no cached reply.
 */
#include "server/site_media.h"

#include "library/map_catalog.h"

namespace vxp {

void SiteMediaCache::remember(const SiteMap& map) {
  const SiteVersion* v = chosen_version(map);
  if (!v) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Forgetting every URL costs only a new lookup by key in get.
  if (urls_.size() >= MAX_URLS) urls_.clear();
  urls_[map.key] = {v->cover_url, v->preview_url};
}

SiteMedia SiteMediaCache::get(MapSite& site, const std::string& key, Kind kind) {
  const std::string id = key + (kind == Kind::cover ? "/cover" : "/preview");
  std::pair<std::string, std::string> urls;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->first == id) {
        items_.splice(items_.begin(), items_, it);
        return it->second;
      }
    }
    if (const auto u = urls_.find(key); u != urls_.end()) {
      urls = u->second;
      known = true;
    }
  }
  if (!known) {
    remember(site.by_key(key));
    std::lock_guard<std::mutex> lock(mu_);
    // A map without a version leaves no entry, so the URLs stay empty and get ends in not_found.
    if (const auto u = urls_.find(key); u != urls_.end()) urls = u->second;
  }
  const std::string& url = kind == Kind::cover ? urls.first : urls.second;
  if (url.empty()) throw SiteError(SiteError::Kind::not_found, "no " + id);
  SiteMedia media;
  media.bytes = site.fetch_small(url, MAX_ITEM_BYTES);
  const std::string path = url.substr(0, url.find('?'));
  media.content_type = kind == Kind::cover ? image_type(path) : "audio/mpeg";
  std::lock_guard<std::mutex> lock(mu_);
  items_.emplace_front(id, media);
  bytes_ += media.bytes.size();
  // Drops from the least recently used end: six items of 4 MiB fill the 24 MiB, and a seventh
  // pushes out the last one.
  while (bytes_ > MAX_CACHE_BYTES && !items_.empty()) {
    bytes_ -= items_.back().second.bytes.size();
    items_.pop_back();
  }
  return media;
}

}  // namespace vxp
