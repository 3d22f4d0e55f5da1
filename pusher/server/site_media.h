// Covers and audio previews of the site's maps, fetched through the service so that the page
// loads media from its own origin only: the URLs of maps seen in searches are remembered, and
// what was fetched is kept in a small cache (newest first, bounded in bytes). Thread-safe.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "site/map_site.h"

namespace vxp {

struct SiteMedia {
  std::string bytes;
  std::string content_type;
};

class SiteMediaCache {
 public:
  enum class Kind { cover, preview };
  // Takes note of the media URLs of maps the site has just described.
  void remember(const SiteMap& map);
  // The cover or preview of `key` (a parsed key): from the cache, else fetched (the map
  // looked up first when its URLs are unknown). Throws SiteError.
  SiteMedia get(MapSite& site, const std::string& key, Kind kind);

 private:
  static constexpr size_t MAX_ITEM_BYTES = 4 << 20;
  static constexpr size_t MAX_CACHE_BYTES = 24 << 20;
  static constexpr size_t MAX_URLS = 2000;

  std::mutex mu_;
  std::map<std::string, std::pair<std::string, std::string>> urls_;  // key: cover, preview
  std::list<std::pair<std::string, SiteMedia>> items_;               // newest first
  size_t bytes_ = 0;
};

}  // namespace vxp
