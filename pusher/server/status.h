// GET /api/quest/status: the state of the request's device, its model and whether the mods'
// folder is there, and every attached device for the page's picker.
#pragma once

#include <nlohmann/json.hpp>

#include "headset/adb.h"

namespace vxp {

// The body of the 200 reply: {"state", "model" (ready devices), "serial" (the device spoken to),
// "devices": [{"serial", "state", "model" (ready devices), "wifi"}]}. A model query that
// fails gives an empty model; a time-out or start failure of a folder probe passes on.
nlohmann::json quest_status(const HeadsetBridge& device);

}  // namespace vxp
