// GET /api/quest/status: the state of the request's device, its model and whether the mods'
// folder is there, and every attached device for the page's picker.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "headset/adb.h"

namespace vxp {

// The devices that the last status request about each found ready with its folder, so that
// a device which has just become ready (attached, reconnected, the service started) gets its
// folder put in order once. Thread-safe.
class ReadyDevices {
 public:
  // True when `serial` was not ready before; it is from now on.
  bool became_ready(const std::string& serial);
  void not_ready(const std::string& serial);

 private:
  std::mutex mu_;
  std::set<std::string> ready_;
};

// The body of the 200 reply: {"state", "model" (ready devices), "serial" (the device spoken to),
// "devices": [{"serial", "state", "model" (ready devices), "wifi"}]}. A model query that
// fails gives an empty model; a time-out or start failure of a folder probe passes on. A
// device that has just become ready has the maps that a cut-off move left aside put back.
// From `settings` (SettingsStore::get()), each device has "name" when the user gave its
// headset one, and a device on Wi-Fi "usb_serial" when its address is remembered for a
// headset's USB serial (whose name it then shows).
nlohmann::json quest_status(const HeadsetBridge& device, ReadyDevices& ready,
                            const nlohmann::json& settings);

}  // namespace vxp
