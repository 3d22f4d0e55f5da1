/*
 * Reads adb's listing line by line into serial and state word, maps the word to a state, and picks
 * a default device by state and model.
 */
#include "headset/device_list.h"

#include <sstream>

#include "base/text.h"

namespace vxp {

std::vector<ListedDevice> parse_device_list(const std::string& devices_output) {
  std::vector<ListedDevice> devices;
  // Trimmed first, so that blank lines before the header are not dropped in its place.
  std::istringstream in(trim(devices_output));
  std::string line;
  std::getline(in, line);  // adb's header, dropped unread
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ListedDevice d;
    if (!(fields >> d.serial)) continue;
    fields >> d.word;
    devices.push_back(std::move(d));
  }
  return devices;
}

DeviceState device_state_of(const std::string& word) {
  if (word == "device") return DeviceState::ok;
  if (word == "unauthorized") return DeviceState::unauthorized;
  return DeviceState::offline;
}

DeviceState device_state_from_list(const std::string& devices_output) {
  const auto devices = parse_device_list(devices_output);
  return devices.empty() ? DeviceState::none : device_state_of(devices.front().word);
}

std::optional<size_t> pick_device(const std::vector<DeviceInfo>& devices) {
  if (devices.empty()) return std::nullopt;
  std::optional<size_t> first_ready;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].state != DeviceState::ok) continue;
    // rfind at position 0 tests only the prefix. Given offline, ready without a model and ready
    // "Quest 3", the index is 2; without the last it is 1, and with all offline 0.
    if (devices[i].model && devices[i].model->rfind("Quest", 0) == 0) return i;
    if (!first_ready) first_ready = i;
  }
  return first_ready.value_or(0);
}

}  // namespace vxp
