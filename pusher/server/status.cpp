#include "server/status.h"

#include <nlohmann/json.hpp>

#include "headset/device_address.h"
#include "library/reply_codes.h"

namespace vxp {

nlohmann::json quest_status(const HeadsetBridge& device) {
  using json = nlohmann::json;
  const DeviceState state = device.device_state();
  json reply{{"state", state_code(state)}};
  if (state == DeviceState::ok) {
    // A model query that fails or outlasts its limit says nothing about readiness.
    std::string model;
    try {
      model = device.model();
    } catch (const AdbTimeout&) {
    } catch (const AdbStartError&) {
    }
    reply["model"] = model;
    reply["state"] = device.find_target() ? "ok" : "no_mods";
  }
  if (state != DeviceState::none && state != DeviceState::no_adb) {
    reply["serial"] = *device.serial();
  }
  json devices = json::array();
  for (const auto& d : device.devices()) {
    json entry{{"serial", d.serial},
               {"state", state_code(d.state)},
               {"wifi", is_network_serial(d.serial)}};
    if (d.model) entry["model"] = *d.model;
    devices.push_back(std::move(entry));
  }
  reply["devices"] = std::move(devices);
  return reply;
}

}  // namespace vxp
