#include "wireless.h"

#include <nlohmann/json.hpp>

#include "api_error.h"
#include "device_address.h"
#include "service.h"
#include "wifi.h"

namespace vxp {

namespace {

void reply_ok(httplib::Response& res, nlohmann::json body) {
  body["ok"] = true;
  res.status = 200;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

void use_wifi(const Service& service, const httplib::Request& req, httplib::Response& res) {
  auto device = service.headset(req);
  if (auto state = device._device_state(); state != "ok") throw ApiError(400, state);
  const WifiSwitch done = switch_to_wifi(device, service.options().wifi_port);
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

void connect(const Service& service, const httplib::Request& req, httplib::Response& res) {
  const auto address = private_address(req.get_param_value("address"));
  if (!address) throw ApiError(400, "bad_address");
  if (!service.bridge()._adb()) throw ApiError(400, "no_adb");
  const ConnectOutcome done = connect_address(service.bridge(), *address);
  if (!done.connected) throw ApiError(500, "connect_failed", done.words);
  reply_ok(res, {{"serial", done.serial}, {"state", done.state}});
}

}  // namespace vxp
