// POST /api/site/install: one map from the site, by key or by hash, downloaded into a spool
// file and installed through the same stages as a dropped archive (library/map_install.h), its
// folder named "<key> (<song> - <mapper>)". Thread-safe as its parts are; one call per request.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/site_fetch.h"

namespace vxp {

class HeadsetBridge;
class InstallContext;
class MapSite;
class SiteDownloads;
class SiteFetchesAhead;

struct SiteInstallPlace {
  InstallContext& installs;
  size_t max_content_length;  // the upload cap, which a download may not pass either
  const HeadsetBridge& bridge;
  MapSite& site;
  SiteDownloads& downloads;
  SiteFetchesAhead& ahead;  // maps fetched before they are asked for
};

// What is asked for: a map, an installed folder to replace with the map's new version, the
// answer to the offer of a new version of a song installed under another folder
// ("new_version": "replace" or "keep"), and the map the caller will ask for next ("next":
// {"key"} or {"hash"}), which is fetched while this one is installed.
struct SiteInstallRequest {
  SiteMapId map;
  std::optional<std::string> replace;
  std::optional<std::string> new_version;
  std::optional<SiteMapId> next;
};

// Reads the request body; ApiError 400 "bad_key" when it names neither a key nor a hash (or
// "next" names neither), "bad_request" when it is no such JSON.
SiteInstallRequest parse_site_install(const std::string& body);

// Installs the map and answers as POST /api/push does, plus "key"; `job` may cancel it, the
// download too. Throws ApiError, InstallFailure and SiteError.
nlohmann::json install_from_site(const SiteInstallPlace& at, const SiteInstallRequest& request,
                                 const InstallJobs::Entry& job);

// The folder name a map from the site gets: "<key> (<song> - <mapper>)", made safe.
std::string site_folder_name(const std::string& key, const std::string& song,
                             const std::string& mapper);

}  // namespace vxp
