// GET /api/quest/status: the state of the request's device, its model and whether the mods'
// folder is there, and every attached device for the page's picker.
#pragma once

#include <httplib.h>

#include "headset/adb.h"

namespace vxp {

// Replies 200 {"state", "model" (ready devices), "serial" (the device spoken to),
// "devices": [{"serial", "state", "model" (ready devices), "wifi"}]}. A time-out or start
// failure of the model query or a folder probe passes on.
void quest_status(const HeadsetBridge& device, httplib::Response& res);

}  // namespace vxp
