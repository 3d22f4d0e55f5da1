/*
 * Brings a headset onto adb over Wi-Fi, either by switching the request's device or by connecting
 * to a given address. Both check first, then act, and store the address only after success, so a
 * failed attempt leaves the settings alone.
 */
#include "server/wireless.h"

#include <nlohmann/json.hpp>

#include "headset/device_address.h"
#include "headset/wifi.h"
#include "library/reply_codes.h"
#include "server/api_error.h"

namespace vxp {

nlohmann::json use_wifi(const ServiceOptions& options, const HeadsetBridge& device,
                        SettingsStore& settings) {
  if (auto state = device.device_state(); state != DeviceState::ok) {
    throw ApiError(400, state_code(state));
  }
  const WifiSwitch done = switch_to_wifi(device, options.wifi_port);
  using Failure = WifiSwitch::Failure;
  // A missing address is answered with 400; the two failures of the switch itself give 500 and
  // pass on `done.words`.
  if (done.failure == Failure::no_address) throw ApiError(400, "no_wifi");
  if (done.failure == Failure::tcpip_failed) throw ApiError(500, "wifi_failed", done.words);
  if (done.failure == Failure::connect_failed) throw ApiError(500, "connect_failed", done.words);
  // A headset already on Wi-Fi has no USB serial to remember its address under.
  if (const auto usb = device.serial(); usb && !is_network_serial(*usb)) {
    settings.remember_wifi(*usb, done.serial);
  }
  return {{"ok", true}, {"serial", done.serial}};
}

nlohmann::json connect(const HeadsetBridge& bridge, const httplib::Request& req,
                       SettingsStore& settings) {
  const auto address = private_address(req.get_param_value("address"));
  // Checked before the tool, so a bad address is reported as such even where adb is missing.
  if (!address) throw ApiError(400, "bad_address");
  if (!bridge.tool()) throw ApiError(400, "no_adb");
  const ConnectOutcome done = connect_address(bridge, *address);
  if (!done.connected) throw ApiError(500, "connect_failed", done.words);
  // No USB serial is known here, only the address that answered.
  settings.remember_wifi(std::nullopt, done.serial);
  return {{"ok", true}, {"serial", done.serial}, {"state", state_code(done.state)}};
}

}  // namespace vxp
