// POST /api/quest/wifi and POST /api/quest/connect: adb over Wi-Fi. Both take no body; both
// throw ApiError for refusals and failures, which the service turns into replies.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "headset/adb.h"
#include "library/settings_store.h"
#include "server/service_options.h"

namespace vxp {

// Switches the request's device to wireless debugging on options.wifi_port; the 200 reply's
// body: {"ok": true, "serial": "<address>:<port>"}. The address is remembered in `settings`
// under the device's USB serial.
nlohmann::json use_wifi(const ServiceOptions& options, const HeadsetBridge& device,
                        SettingsStore& settings);

// Connects to the address in the query parameter "address" (host:port, or a bare host for
// port 5555; a private-network or loopback IPv4 address only); the 200 reply's body:
// {"ok": true, "serial": "<address>:<port>", "state": "<the device's state>"}. An address
// that connects is remembered in `settings`, unless a headset's USB serial already has it.
nlohmann::json connect(const HeadsetBridge& bridge, const httplib::Request& req,
                       SettingsStore& settings);

}  // namespace vxp
