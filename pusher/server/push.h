// POST /api/push: installs one uploaded map archive on the headset.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace vxp {

class HeadsetBridge;
class InstallContext;
struct InstallOutcome;

// Reads the multipart upload (file part "map") through `reader`, installs it with `context`
// and returns the reply's body. Refusals are thrown as ApiError or InstallFailure; anything
// else passes on to the service's one place where failures become replies.
nlohmann::json push(InstallContext& context, size_t max_content_length, const HeadsetBridge& bridge,
                    const httplib::Request& req, const httplib::ContentReader& reader);

// The id the request gives its install (the query parameter "job"), by which
// POST /api/push/cancel finds it; "" without one. Throws ApiError 400 "bad_job" for an id
// that is no valid_job_id.
std::string job_of(const httplib::Request& req);

// The reply's body for an install that succeeded.
nlohmann::json install_reply(const InstallOutcome& outcome);

}  // namespace vxp
