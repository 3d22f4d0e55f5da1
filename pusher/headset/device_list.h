// adb's device list read into devices, and the rule that picks the device a request speaks
// to when it names none. Plain values and pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vxp {

// A device as adb reports it; no_adb when there is no tool to ask.
enum class DeviceState { no_adb, none, offline, unauthorized, ok };

// One line of `adb devices`: the serial and adb's state word ("" when the line has none).
struct ListedDevice {
  std::string serial;
  std::string word;
};

// A listed device as the service reports it.
struct DeviceInfo {
  std::string serial;
  DeviceState state = DeviceState::offline;  // ok, unauthorized or offline
  std::optional<std::string> model;          // only for a ready device whose model was read
};

// The device lines of adb's output: the first line (the header) is dropped unread, as are
// blank lines; fields are split at runs of white space.
std::vector<ListedDevice> parse_device_list(const std::string& devices_output);

// ok for adb's word "device", unauthorized for "unauthorized", offline for any other word or
// none. Words are compared exactly.
DeviceState device_state_of(const std::string& word);

// The device state of the first device line: none, offline, unauthorized or ok.
DeviceState device_state_from_list(const std::string& devices_output);

// The device used when a request names none: the only one; among several the first ready
// device whose model starts with "Quest", else the first ready device, else the first listed.
// Nothing for an empty list.
std::optional<size_t> pick_device(const std::vector<DeviceInfo>& devices);

}  // namespace vxp
