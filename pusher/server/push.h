// POST /api/push: installs one uploaded map archive on the headset.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace vxp {

class DeviceHint;
class HeadsetBridge;
class InstallProgress;
class MapCatalog;
struct ServiceOptions;

// Reads the multipart upload (file part "map") through `reader`, installs it and returns the
// reply's body, telling `progress` what it does while it has the headset. Refusals and failed
// device commands are thrown as ApiError; any other exception becomes the generic 500. `maps`
// tells which maps are installed already; `hint` keeps the device last found ready.
nlohmann::json push(const ServiceOptions& options, const HeadsetBridge& bridge, MapCatalog& maps,
                    InstallProgress& progress, DeviceHint& hint, const httplib::Request& req,
                    const httplib::ContentReader& reader);

}  // namespace vxp
