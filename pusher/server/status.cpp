#include "server/status.h"

#include <future>
#include <nlohmann/json.hpp>

#include "headset/device_address.h"
#include "headset/install.h"
#include "library/reply_codes.h"

namespace vxp {

bool ReadyDevices::became_ready(const std::string& serial) {
  std::lock_guard<std::mutex> lock(mu_);
  return ready_.insert(serial).second;
}

void ReadyDevices::not_ready(const std::string& serial) {
  std::lock_guard<std::mutex> lock(mu_);
  ready_.erase(serial);
}

namespace {

// The user's name for the headset of `entry` and, for one on Wi-Fi, its USB serial.
void add_naming(nlohmann::json& entry, const nlohmann::json& settings) {
  const std::string serial = entry["serial"];
  std::string headset = serial;
  if (entry["wifi"] == true) {
    for (const auto& [usb, address] : settings["wifi_addresses"].items()) {
      if (address == serial && usb != serial) {
        entry["usb_serial"] = usb;
        headset = usb;
        break;
      }
    }
  }
  const auto& names = settings["device_names"];
  if (auto it = names.find(headset); it != names.end()) {
    entry["name"] = *it;
  } else if (it = names.find(serial); it != names.end()) {
    entry["name"] = *it;
  }
}

}  // namespace

nlohmann::json quest_status(const HeadsetBridge& device, ReadyDevices& ready,
                            const nlohmann::json& settings) {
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
    const auto target = device.find_target();
    reply["model"] = model.get();
    reply["state"] = target ? "ok" : "no_mods";
    if (!target) ready.not_ready(*device.serial());
    if (target && ready.became_ready(*device.serial())) {
      // First, what ended copies of the app left (a crash), then maps left aside by a cut move.
      remove_ended_copies_leftovers(device, *target);
      put_back_aside_maps(device, *target);
    }
  } else if (device.serial()) {
    ready.not_ready(*device.serial());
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
    add_naming(entry, settings);
    devices.push_back(std::move(entry));
  }
  reply["devices"] = std::move(devices);
  return reply;
}

}  // namespace vxp
