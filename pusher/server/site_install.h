// POST /api/site/install: one map from the site, by key or by hash, downloaded into a spool
// file and installed through the same stages as a dropped archive (library/map_install.h), its
// folder named "<key> (<song> - <mapper>)". Thread-safe as its parts are; one call per request.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vxp {

class HeadsetBridge;
class InstallContext;
class MapSite;
class SiteDownloads;

struct SiteInstallPlace {
  InstallContext& installs;
  size_t max_content_length;  // the upload cap, which a download may not pass either
  const HeadsetBridge& bridge;
  MapSite& site;
  SiteDownloads& downloads;
};

// What is asked for: a key or a hash (checked and lower case), an installed folder to
// replace with the map's new version, and the answer to the offer of a new version of a song
// installed under another folder ("new_version": "replace" or "keep").
struct SiteInstallRequest {
  std::optional<std::string> key, hash;
  std::optional<std::string> replace;
  std::optional<std::string> new_version;
};

// Reads the request body; ApiError 400 "bad_key" when it names neither a key nor a hash,
// "bad_request" when it is no such JSON.
SiteInstallRequest parse_site_install(const std::string& body);

// Installs the map and answers as POST /api/push does, plus "key". Throws ApiError and
// SiteError.
nlohmann::json install_from_site(const SiteInstallPlace& at, const SiteInstallRequest& request);

// The folder name a map from the site gets: "<key> (<song> - <mapper>)", made safe.
std::string site_folder_name(const std::string& key, const std::string& song,
                             const std::string& mapper);

}  // namespace vxp
