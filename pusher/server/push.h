// POST /api/push: installs one uploaded map archive on the headset.
#pragma once

#include <httplib.h>

namespace vxp {

class HeadsetBridge;
struct ServiceOptions;

// Reads the multipart upload (file part "map") through `reader` and installs it. Refusals and
// failed device commands are thrown as ApiError; any other exception becomes the generic 500.
void push(const ServiceOptions& options, const HeadsetBridge& bridge, const httplib::Request& req,
          httplib::Response& res, const httplib::ContentReader& reader);

}  // namespace vxp
