// GET /api/maps, GET /api/maps/<folder>/cover and DELETE /api/maps/<folder>: the maps on the
// headset. Thin handlers: refusals are thrown as ApiError and become replies in one place.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace vxp {

class HeadsetBridge;
class MapCatalog;

void list_maps(MapCatalog& maps, const HeadsetBridge& bridge, httplib::Response& res);
// `id` names the folder as the listing's "folder" does (folder_id.h).
void map_cover(MapCatalog& maps, const HeadsetBridge& bridge, const std::string& id,
               httplib::Response& res);
void delete_map(MapCatalog& maps, const HeadsetBridge& bridge, const std::string& id,
                httplib::Response& res);

// The target folder of a ready headset; ApiError 400 with the device state or "no_mods".
std::string ready_target(const HeadsetBridge& bridge);

}  // namespace vxp
