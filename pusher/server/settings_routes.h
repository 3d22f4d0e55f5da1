// GET /api/settings and PUT /api/settings: the user's settings kept by the service (see
// library/settings_store.h for the keys and how a change applies). Thin: the store decides.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "library/settings_store.h"

namespace vxp {

// The longest PUT body read: a change of every headset's name fits.
inline constexpr size_t MAX_SETTINGS_REQUEST = MAX_SETTINGS_FILE;

// Applies the JSON object in `body`; the settings afterwards. Throws ApiError 400
// "bad_settings" with the reason for a body that is no JSON or a change the store refuses.
nlohmann::json change_settings(SettingsStore& store, const std::string& body);

}  // namespace vxp
