// GET /api/maps, GET /api/maps/<folder>/cover and DELETE /api/maps/<folder>: the maps on the
// headset. Thin handlers: refusals are thrown as ApiError and become replies in one place.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace vxp {

class Service;

void list_maps(const Service& service, httplib::Response& res);
void map_cover(const Service& service, const std::string& folder, httplib::Response& res);
void delete_map(const Service& service, const std::string& folder, httplib::Response& res);

// The target folder of a ready headset; ApiError 400 with the device state or "no_mods".
std::string ready_target(const Service& service);

// JSON text that survives names and texts which are not valid UTF-8.
std::string json_text(const nlohmann::json& body);

}  // namespace vxp
