// POST /api/push: installs one uploaded map archive on the headset (every map of a map pack).
// The form's field "new_version" ("replace" or "keep") is the player's answer to the offer of
// a new version of a song installed under another folder.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "library/install_plan.h"

namespace vxp {

class HeadsetBridge;
class InstallContext;
struct MapOutcome;

// Reads the multipart upload (file part "map") through `reader`, installs it with `context`
// and returns the reply's body. Refusals are thrown as ApiError or InstallFailure; anything
// else passes on to the service's one place where failures become replies.
nlohmann::json push(InstallContext& context, size_t max_content_length, const HeadsetBridge& bridge,
                    const httplib::Request& req, const httplib::ContentReader& reader);

// The id the request gives its install (the query parameter "job"), by which
// POST /api/push/cancel finds it; "" without one. Throws ApiError 400 "bad_job" for an id
// that is no valid_job_id.
std::string job_of(const httplib::Request& req);

// The reply's body for an archive's maps: for one map {"ok": true, "folder" (its id), "name"
// [, "already_installed"][, "replaced"][, "repaired"]}; for a map pack the first map's members and
// "maps" with one entry per map (those members, or {"ok": false, "error_code", ...}, each with
// "source", its folder in the pack, and "title"). Throws ApiError with the first map's failure, the
// body holding "maps" too, when no map of a pack went in.
nlohmann::json install_reply(const std::vector<MapOutcome>& maps);

// The player's answer to the offer of a new version, as a request names it: absent (ask),
// "replace" or "keep"; ApiError 400 "bad_request" for anything else.
NewVersion new_version_choice(const std::optional<std::string>& answer);

}  // namespace vxp
