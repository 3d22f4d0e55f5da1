#include "headset/adb.h"

#include <sstream>
#include <system_error>

#include "base/path_search.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split_ws(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

}  // namespace

DeviceState device_state_from_list(const std::string& devices_output) {
  std::istringstream in(trim(devices_output));
  std::string line;
  std::getline(in, line);  // adb's header, dropped unread
  while (std::getline(in, line)) {
    if (trim(line).empty()) continue;
    auto fields = split_ws(line);
    if (fields.size() < 2) return DeviceState::offline;
    if (fields[1] == "unauthorized") return DeviceState::unauthorized;
    if (fields[1] == "device") return DeviceState::ok;
    return DeviceState::offline;
  }
  return DeviceState::none;
}

HeadsetBridge::HeadsetBridge(ProcessRunner& runner, fs::path base,
                             std::chrono::milliseconds default_timeout)
    : runner_(runner), base_(std::move(base)), default_timeout_(default_timeout) {}

std::optional<fs::path> HeadsetBridge::tool() const {
  const char* file = IS_WIN ? "adb.exe" : "adb";
  fs::path bundled = base_ / "bin" / file;
  std::error_code ec;
  // Existence alone decides: a bundled entry that cannot run is a start failure, not a miss.
  if (fs::exists(fs::symlink_status(bundled, ec))) return bundled;
  return find_on_path("adb");
}

AdbResult HeadsetBridge::run(const std::vector<std::string>& args,
                             std::optional<std::chrono::milliseconds> timeout) const {
  auto adb = tool();
  if (!adb) throw AdbStartError("adb not found");
  std::vector<std::string> argv{utf8_of(*adb)};
  argv.insert(argv.end(), args.begin(), args.end());
  try {
    return runner_.run(argv, timeout.value_or(default_timeout_));
  } catch (const ProcessTimeout&) {
    throw AdbTimeout();
  } catch (const ProcessStartError& e) {
    throw AdbStartError(e.what());
  }
}

DeviceState HeadsetBridge::device_state() const {
  if (!tool()) return DeviceState::no_adb;
  try {
    return device_state_from_list(run({"devices"}).std_out);
  } catch (const std::exception&) {
    return DeviceState::none;
  }
}

std::optional<std::string> HeadsetBridge::find_target() const {
  for (const auto& path : QUEST_PATHS) {
    auto r = run({"shell", "[ -d \"" + path + "\" ] && echo yes"});
    if (r.std_out.find("yes") != std::string::npos) return path;
  }
  return std::nullopt;
}

std::string HeadsetBridge::model() const {
  return trim(run({"shell", "getprop", "ro.product.model"}).std_out);
}

}  // namespace vxp
