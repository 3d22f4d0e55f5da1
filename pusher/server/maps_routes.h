// GET /api/maps, GET /api/maps/<folder>/cover and DELETE /api/maps/<folder>: the maps on the
// headset; POST /api/maps/remove and POST /api/maps/undo/<token>: removals that can be undone. Thin
// handlers: refusals are thrown as ApiError and become replies in one place.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace vxp {

class HeadsetBridge;
class MapCatalog;
class MapRemovals;

void list_maps(MapCatalog& maps, const HeadsetBridge& bridge, httplib::Response& res);
// `id` names the folder as the listing's "folder" does (folder_id.h).
void map_cover(MapCatalog& maps, const HeadsetBridge& bridge, const std::string& id,
               httplib::Response& res);
void delete_map(MapCatalog& maps, const HeadsetBridge& bridge, const std::string& id,
                httplib::Response& res);

// `body` is {"folders": [id, ...]}: those folders are moved aside, to be put back by
// undo_removal with the reply's token while the removal is kept.
void remove_maps(MapRemovals& removals, const HeadsetBridge& bridge, const std::string& body,
                 httplib::Response& res);
void undo_removal(MapRemovals& removals, const std::string& token, httplib::Response& res);

// The target folder of a ready headset; ApiError 400 with the device state or "no_mods".
std::string ready_target(const HeadsetBridge& bridge);

}  // namespace vxp
