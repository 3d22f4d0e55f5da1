// GET /api/site/search and GET /api/site/maps/<key>/cover|preview: the map site as the page
// sees it. Thin handlers: refusals are thrown as ApiError, the site's failures as SiteError,
// and both become replies in one place (service.cpp).
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/site_media.h"

namespace vxp {

struct InstalledMap;

// One page of results; `installed` marks the maps whose hash is among `known`.
nlohmann::json site_search(MapSite& site, SiteMediaCache& media,
                           const std::vector<InstalledMap>& known, const httplib::Request& req);

void site_media(MapSite& site, SiteMediaCache& media, const std::string& key,
                SiteMediaCache::Kind kind, httplib::Response& res);

}  // namespace vxp
