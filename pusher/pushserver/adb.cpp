#include "adb.h"

#include <sstream>
#include <system_error>

#include "resources.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

HeadsetBridge::HeadsetBridge(ProcessRunner& runner, fs::path base,
                             std::chrono::milliseconds default_timeout)
    : runner_(runner), base_(std::move(base)), default_timeout_(default_timeout) {}

std::optional<fs::path> HeadsetBridge::_adb() const {
  const char* file = IS_WIN ? "adb.exe" : "adb";
  fs::path bundled = base_ / "bin" / file;
  std::error_code ec;
  // Existence alone decides: a bundled entry that cannot run is a start failure, not a miss.
  if (fs::exists(fs::symlink_status(bundled, ec))) return bundled;
  return find_on_path("adb");
}

HeadsetBridge HeadsetBridge::for_device(std::optional<std::string> serial) const {
  HeadsetBridge copy(runner_, base_, default_timeout_);
  copy.wanted_ = std::move(serial);
  return copy;
}

AdbResult HeadsetBridge::run_tool(const std::vector<std::string>& args,
                                  std::optional<std::chrono::milliseconds> timeout) const {
  auto tool = _adb();
  if (!tool) throw AdbStartError("adb not found");
  std::vector<std::string> argv{tool->string()};
  argv.insert(argv.end(), args.begin(), args.end());
  try {
    return runner_.run(argv, timeout.value_or(default_timeout_));
  } catch (const ProcessTimeout&) {
    throw AdbTimeout();
  } catch (const ProcessStartError& e) {
    throw AdbStartError(e.what());
  }
}

AdbResult HeadsetBridge::_adb_run(const std::vector<std::string>& args,
                                  std::optional<std::chrono::milliseconds> timeout) {
  if (!chosen_) _device_state();
  std::vector<std::string> named;
  // A serial is one argument of its own, so nothing in it can change what adb is asked.
  if (auto s = serial()) named = {"-s", *s};
  named.insert(named.end(), args.begin(), args.end());
  return run_tool(named, timeout);
}

std::optional<std::string> HeadsetBridge::serial() const {
  if (device_) return devices_[*device_].serial;
  return wanted_;
}

std::string HeadsetBridge::_device_state() {
  chosen_ = true;
  devices_.clear();
  model_failed_.clear();
  device_.reset();
  if (!_adb()) return "no_adb";
  try {
    for (auto& listed : parse_device_list(run_tool({"devices"}).std_out)) {
      devices_.push_back({std::move(listed.serial), device_state_of(listed.word), std::nullopt});
    }
  } catch (const std::exception&) {
    devices_.clear();
    return "none";
  }
  model_failed_.assign(devices_.size(), false);
  if (wanted_) {
    for (size_t i = 0; i < devices_.size(); ++i) {
      if (devices_[i].serial == *wanted_) device_ = i;
    }
  } else {
    // Among several devices the models decide; one device is the device.
    if (devices_.size() > 1) {
      for (size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].state != "ok") continue;
        try {
          read_model(i);
        } catch (const std::exception&) {
          model_failed_[i] = true;
        }
      }
    }
    device_ = pick_device(devices_);
  }
  return device_ ? devices_[*device_].state : "none";
}

const std::string& HeadsetBridge::read_model(size_t i) {
  auto& d = devices_[i];
  if (!d.model) {
    d.model = trim(run_tool({"-s", d.serial, "shell", "getprop", "ro.product.model"}).std_out);
  }
  return *d.model;
}

std::optional<std::string> HeadsetBridge::_find_target() {
  for (const auto& path : QUEST_PATHS) {
    auto r = _adb_run({"shell", "[ -d \"" + path + "\" ] && echo yes"});
    if (r.std_out.find("yes") != std::string::npos) return path;
  }
  return std::nullopt;
}

std::string HeadsetBridge::model() {
  if (!chosen_) _device_state();
  if (!device_) return trim(_adb_run({"shell", "getprop", "ro.product.model"}).std_out);
  return read_model(*device_);
}

const std::vector<DeviceInfo>& HeadsetBridge::devices() {
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].state != "ok" || model_failed_[i]) continue;
    try {
      read_model(i);
    } catch (const std::exception&) {
      model_failed_[i] = true;
    }
  }
  return devices_;
}

}  // namespace vxp
