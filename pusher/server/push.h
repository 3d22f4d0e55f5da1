// POST /api/push: installs one uploaded map archive on the headset.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace vxp {

class HeadsetBridge;
struct ServiceOptions;

// Reads the multipart upload (file part "map") through `reader`, installs it and returns the
// reply's body. Refusals and failed device commands are thrown as ApiError; any other exception
// becomes the generic 500.
nlohmann::json push(const ServiceOptions& options, const HeadsetBridge& bridge,
                    const httplib::Request& req, const httplib::ContentReader& reader);

}  // namespace vxp
