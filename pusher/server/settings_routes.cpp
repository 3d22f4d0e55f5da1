/*
 * Parses a settings change, hands it to the store and turns bad input into 400 errors.
 */
#include "server/settings_routes.h"

#include "server/api_error.h"

namespace vxp {

nlohmann::json change_settings(SettingsStore& store, const std::string& body) {
  // The `false` makes bad JSON a discarded value instead of an exception.
  const nlohmann::json patch = nlohmann::json::parse(body, nullptr, false);
  if (patch.is_discarded()) throw ApiError(400, "bad_settings", "the body is not JSON");
  try {
    return store.change(patch);
  } catch (const SettingsError& e) {
    throw ApiError(400, "bad_settings", e.what());
  }
}

}  // namespace vxp
