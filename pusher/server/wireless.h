// POST /api/quest/wifi and POST /api/quest/connect: adb over Wi-Fi. Both take no body; both
// throw ApiError for refusals and failures, which the service turns into replies.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "headset/adb.h"
#include "server/service_options.h"

namespace vxp {

// Switches the request's device to wireless debugging on options.wifi_port; the 200 reply's
// body: {"ok": true, "serial": "<address>:<port>"}.
nlohmann::json use_wifi(const ServiceOptions& options, const HeadsetBridge& device);

// Connects to the address in the query parameter "address" (host:port, or a bare host for
// port 5555; a private-network or loopback IPv4 address only); the 200 reply's body:
// {"ok": true, "serial": "<address>:<port>", "state": "<the device's state>"}.
nlohmann::json connect(const HeadsetBridge& bridge, const httplib::Request& req);

}  // namespace vxp
