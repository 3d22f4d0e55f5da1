// Where an uploaded map goes among the maps already installed: the same map (by its hash) is
// not copied again, unless its copy there lacks a file of the upload or has it at another size
// (then it is copied over again, "repair"); a new version of the same song, or a folder the game
// cannot load, is replaced under its name; a new version of a song installed under another
// folder is offered in place of that folder (the caller asks the player first); a different song
// that cleans to the same name gets a free name beside it; a caller may name the folder the map
// goes in place of. A pure function; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "library/map_catalog.h"
#include "library/uploaded_map.h"

namespace vxp {

// What to do with a new version of a song installed under another folder: ask the player
// (the plan says new_version), put it in place of that folder, or keep both.
enum class NewVersion { ask, replace, keep };

struct InstallPlan {
  // no_such_folder: the folder to replace is not there. new_version: `old` holds an earlier
  // version of the same song under another folder, and the player has not chosen yet.
  enum class Kind { already_installed, repair, replace, fresh, no_such_folder, new_version };
  Kind kind = Kind::fresh;
  std::string folder;                 // the folder the map is (already_installed) or will be in
  const InstalledMap* old = nullptr;  // in `listing`: the map replaced, when one is
};

// `name` is the folder name the archive suggests; `in_place_of`, a folder (in any letter case)
// the map is to replace whatever its name, unless the map itself is installed already;
// `new_version`, the player's choice for a new version found under another folder.
InstallPlan plan_install(const MapListing& listing, const UploadedMap& map, const std::string& name,
                         const std::optional<std::string>& in_place_of = std::nullopt,
                         NewVersion new_version = NewVersion::ask);

}  // namespace vxp
