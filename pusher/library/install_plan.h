// Where an uploaded map goes among the maps already installed: the same map (by its hash) is
// not copied again; a new version of the same song, or a folder the game cannot load, is
// replaced under its name; a different song that cleans to the same name gets a free name
// beside it. A pure function; safe from any thread.
#pragma once

#include <string>

#include "library/map_catalog.h"
#include "library/uploaded_map.h"

namespace vxp {

struct InstallPlan {
  enum class Kind { already_installed, replace, fresh };
  Kind kind = Kind::fresh;
  std::string folder;  // the folder the map is (already_installed) or will be in
};

// `name` is the folder name the archive suggests.
InstallPlan plan_install(const MapListing& listing, const UploadedMap& map,
                         const std::string& name);

}  // namespace vxp
