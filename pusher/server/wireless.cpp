#include "server/wireless.h"

#include <nlohmann/json.hpp>

#include "headset/device_address.h"
#include "headset/wifi.h"
#include "server/api_error.h"
#include "server/reply_codes.h"

namespace vxp {

namespace {

void reply_ok(httplib::Response& res, nlohmann::json body) {
  body["ok"] = true;
  res.status = 200;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

void use_wifi(const ServiceOptions& options, const HeadsetBridge& device, httplib::Response& res) {
  if (auto state = device.device_state(); state != DeviceState::ok) {
    throw ApiError(400, state_code(state));
  }
  const WifiSwitch done = switch_to_wifi(device, options.wifi_port);
  switch (done.failure) {
    case WifiSwitch::Failure::none:
      return reply_ok(res, {{"serial", done.serial}});
    case WifiSwitch::Failure::no_address:
      throw ApiError(400, "no_wifi");
    case WifiSwitch::Failure::tcpip_failed:
      throw ApiError(500, "wifi_failed", done.words);
    case WifiSwitch::Failure::connect_failed:
      throw ApiError(500, "connect_failed", done.words);
  }
}

void connect(const HeadsetBridge& bridge, const httplib::Request& req, httplib::Response& res) {
  const auto address = private_address(req.get_param_value("address"));
  if (!address) throw ApiError(400, "bad_address");
  if (!bridge.tool()) throw ApiError(400, "no_adb");
  const ConnectOutcome done = connect_address(bridge, *address);
  if (!done.connected) throw ApiError(500, "connect_failed", done.words);
  reply_ok(res, {{"serial", done.serial}, {"state", state_code(done.state)}});
}

}  // namespace vxp
