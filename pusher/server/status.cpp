#include "server/status.h"

#include <future>
#include <nlohmann/json.hpp>

#include "headset/device_address.h"
#include "library/reply_codes.h"

namespace vxp {

nlohmann::json quest_status(const HeadsetBridge& device) {
  using json = nlohmann::json;
  const DeviceState state = device.device_state();
  json reply{{"state", state_code(state)}};
  if (state == DeviceState::ok) {
    // The model query runs beside the folder probes: neither waits for the other's adb.
    // (The future waits for the query even when a probe throws.)
    auto model = std::async(std::launch::async, [&device] {
      // A model query that fails or outlasts its limit says nothing about readiness.
      try {
        return device.model();
      } catch (const AdbTimeout&) {
      } catch (const AdbStartError&) {
      }
      return std::string();
    });
    const bool has_target = device.find_target().has_value();
    reply["model"] = model.get();
    reply["state"] = has_target ? "ok" : "no_mods";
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
