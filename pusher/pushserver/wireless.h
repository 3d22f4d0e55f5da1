// POST /api/quest/wifi and POST /api/quest/connect: adb over Wi-Fi. Both take no body; both
// throw ApiError for refusals and failures, which the service turns into replies.
#pragma once

#include <httplib.h>

namespace vxp {

class Service;

// Switches the request's device (see Service::headset) to wireless debugging:
// 200 {"ok": true, "serial": "<address>:<port>"}.
void use_wifi(const Service& service, const httplib::Request& req, httplib::Response& res);

// Connects to the address in the query parameter "address" (host:port, or a bare host for
// port 5555; a private-network or loopback IPv4 address only):
// 200 {"ok": true, "serial": "<address>:<port>", "state": "<the device's state>"}.
void connect(const Service& service, const httplib::Request& req, httplib::Response& res);

}  // namespace vxp
