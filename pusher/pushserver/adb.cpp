/*
 * Runs adb through the ProcessRunner and turns its text output into answers: a device state, a
 * levels folder, a model name. Each run looks the tool up again and reports timeouts and start
 * failures as the bridge's own exception types. _device_state absorbs those exceptions, while
 * _find_target and model let them through.
 */
#include "adb.h"

#include <sstream>
#include <system_error>

#include "resources.h"
#include "utf8_path.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> split_ws(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

}  // namespace

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  // A string of white space only ends with b equal to e and gives an empty result.
  return s.substr(b, e - b);
}

std::string device_state_from_list(const std::string& devices_output) {
  // Trimming first removes leading blank lines, so the line dropped below is the first one with
  // text.
  std::istringstream in(trim(devices_output));
  std::string line;
  std::getline(in, line);  // adb's header, dropped unread
  // The first non-blank line after the header decides and later devices are not looked at.
  // "ABC\tdevice" gives "ok"; a lone "ABC" or any other state word gives "offline".
  while (std::getline(in, line)) {
    if (trim(line).empty()) continue;
    auto fields = split_ws(line);
    if (fields.size() < 2) return "offline";
    if (fields[1] == "unauthorized") return "unauthorized";
    if (fields[1] == "device") return "ok";
    return "offline";
  }
  return "none";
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

AdbResult HeadsetBridge::_adb_run(const std::vector<std::string>& args,
                                  std::optional<std::chrono::milliseconds> timeout) const {
  auto tool = _adb();
  if (!tool) throw AdbStartError("adb not found");
  std::vector<std::string> argv{utf8_of(*tool)};
  argv.insert(argv.end(), args.begin(), args.end());
  try {
    return runner_.run(argv, timeout.value_or(default_timeout_));
  } catch (const ProcessTimeout&) {
    throw AdbTimeout();
  } catch (const ProcessStartError& e) {
    throw AdbStartError(e.what());
  }
}

std::string HeadsetBridge::_device_state() const {
  if (!_adb()) return "no_adb";
  try {
    return device_state_from_list(_adb_run({"devices"}).std_out);
  } catch (const std::exception&) {
    return "none";
  }
}

std::optional<std::string> HeadsetBridge::_find_target() const {
  for (const auto& path : QUEST_PATHS) {
    // The printed word decides, not the exit status: a missing folder makes the test fail and
    // print nothing, and the next candidate is tried.
    auto r = _adb_run({"shell", "[ -d \"" + path + "\" ] && echo yes"});
    if (r.std_out.find("yes") != std::string::npos) return path;
  }
  return std::nullopt;
}

std::string HeadsetBridge::model() const {
  return trim(_adb_run({"shell", "getprop", "ro.product.model"}).std_out);
}

}  // namespace vxp
