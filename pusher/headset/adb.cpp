/*
 * Turns requests about a headset into adb command lines and reads the answers from their text
 * output. run() settles the device choice if none was made, puts the serial in front and hands on
 * to run_tool(), which finds the tool and turns the runner's timeout and start errors into adb
 * ones. The choice sits behind a shared pointer, so const methods can fill it in, and plain copies
 * of a request's bridge share it. device_state() lists afresh; model() and devices() then add
 * models to that list.
 */
#include "headset/adb.h"

#include <system_error>

#include "base/path_search.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace vxp {

namespace fs = std::filesystem;

HeadsetBridge::HeadsetBridge(ProcessRunner& runner, fs::path base,
                             std::chrono::milliseconds default_timeout)
    : runner_(runner), base_(std::move(base)), default_timeout_(default_timeout) {}

std::optional<fs::path> HeadsetBridge::tool() const {
  const char* file = IS_WIN ? "adb.exe" : "adb";
  fs::path bundled = base_ / "bin" / file;
  // The link itself is examined, not its target, so a dangling link still counts as present. With
  // ec a status that cannot be read throws nothing and falls through to PATH.
  std::error_code ec;
  // Existence alone decides: a bundled entry that cannot run is a start failure, not a miss.
  if (fs::exists(fs::symlink_status(bundled, ec))) return bundled;
  return find_on_path("adb");
}

HeadsetBridge HeadsetBridge::for_device(std::optional<std::string> serial) const {
  HeadsetBridge copy(runner_, base_, default_timeout_);
  copy.choice_ = std::make_shared<Choice>();
  copy.choice_->wanted = std::move(serial);
  return copy;
}

HeadsetBridge HeadsetBridge::named(std::string serial) const {
  HeadsetBridge copy = for_device(std::move(serial));
  // Marked as made so that run() does not list first; with no device index set, serial() falls
  // back to the wanted one.
  copy.choice_->made = true;
  return copy;
}

AdbResult HeadsetBridge::run_tool(const std::vector<std::string>& args,
                                  std::optional<std::chrono::milliseconds> timeout) const {
  return run_tool(args, RunOptions(timeout.value_or(default_timeout_)));
}

AdbResult HeadsetBridge::run_tool(const std::vector<std::string>& args,
                                  const RunOptions& options) const {
  auto adb = tool();
  if (!adb) throw AdbStartError("adb not found");
  std::vector<std::string> argv{utf8_of(*adb)};
  argv.insert(argv.end(), args.begin(), args.end());
  // Only these two exceptions are translated; others from the runner, such as a cancellation,
  // leave as they are.
  try {
    return runner_.run(argv, options);
  } catch (const ProcessTimeout&) {
    throw AdbTimeout();
  } catch (const ProcessStartError& e) {
    throw AdbStartError(e.what());
  }
}

AdbResult HeadsetBridge::run(const std::vector<std::string>& args,
                             std::optional<std::chrono::milliseconds> timeout) const {
  return run(args, RunOptions(timeout.value_or(default_timeout_)));
}

AdbResult HeadsetBridge::run(const std::vector<std::string>& args,
                             const RunOptions& options) const {
  // No recursion here: choose() goes through run_tool(), which never looks at the choice.
  if (choice_ && !choice_->made) choose(*choice_);
  std::vector<std::string> named;
  // The serial is an argument of its own: nothing in it can change what adb is asked.
  if (auto s = serial()) named = {"-s", *s};
  named.insert(named.end(), args.begin(), args.end());
  return run_tool(named, options);
}

std::optional<std::string> HeadsetBridge::serial() const {
  if (!choice_) return std::nullopt;
  if (choice_->device) return choice_->devices[*choice_->device].serial;
  return choice_->wanted;
}

void HeadsetBridge::choose(Choice& c) const {
  // Set before listing, so a failed listing is not repeated by each later run(); serial() then
  // gives the wanted serial, or none.
  c.made = true;
  c.devices.clear();
  c.model_failed.clear();
  c.device.reset();
  if (!tool()) return;
  try {
    for (auto& listed : parse_device_list(run_tool({"devices"}).std_out)) {
      c.devices.push_back({std::move(listed.serial), device_state_of(listed.word), std::nullopt});
    }
  } catch (const std::exception&) {
    c.devices.clear();
    return;
  }
  // Kept the same length as devices, because devices() indexes both with one i.
  c.model_failed.assign(c.devices.size(), false);
  if (c.wanted) {
    for (size_t i = 0; i < c.devices.size(); ++i) {
      // A listed device is taken whatever its state. If none matches, device stays unset while
      // serial() still names the wanted one.
      if (c.devices[i].serial == *c.wanted) c.device = i;
    }
    return;
  }
  // Among several devices the models decide; a single device is the device.
  if (c.devices.size() > 1) {
    for (size_t i = 0; i < c.devices.size(); ++i) {
      if (c.devices[i].state != DeviceState::ok) continue;
      try {
        read_model(c, i);
      } catch (const std::exception&) {
        // The device stays eligible without a model: pick_device() can still take it as the first
        // ready one.
        c.model_failed[i] = true;
      }
    }
  }
  c.device = pick_device(c.devices);
}

const std::string& HeadsetBridge::read_model(Choice& c, size_t i) const {
  auto& d = c.devices[i];
  // An empty answer also counts as read and is not asked for again. The returned reference lasts
  // until choose() next clears the list.
  if (!d.model) {
    d.model = trim(run_tool({"-s", d.serial, "shell", "getprop", "ro.product.model"}).std_out);
  }
  return *d.model;
}

DeviceState HeadsetBridge::device_state() const {
  if (!tool()) return DeviceState::no_adb;
  // The bridge as constructed is shared: its choice is made afresh and not kept.
  Choice scratch;
  Choice& c = choice_ ? *choice_ : scratch;
  choose(c);
  return c.device ? c.devices[*c.device].state : DeviceState::none;
}

namespace {

std::string folder_probe(const std::string& path) {
  return "[ -d \"" + path + "\" ] && echo yes";
}

// The printed word decides, not the exit code, so a command that fails without printing it reads
// as a missing folder.
bool says_yes(const AdbResult& r) {
  return r.std_out.find("yes") != std::string::npos;
}

}  // namespace

std::optional<std::string> HeadsetBridge::find_target(size_t from) const {
  for (size_t i = from; i < QUEST_PATHS.size(); ++i) {
    if (says_yes(run({"shell", folder_probe(QUEST_PATHS[i])}))) return QUEST_PATHS[i];
  }
  return std::nullopt;
}

bool HeadsetBridge::probe_on(const std::string& serial, const std::string& path) const {
  // Through run_tool(), so that neither this copy's choice nor its serial comes into it.
  return says_yes(run_tool({"-s", serial, "shell", folder_probe(path)}));
}

std::string HeadsetBridge::model() const {
  if (choice_ && !choice_->made) choose(*choice_);
  if (choice_ && choice_->device) {
    try {
      return read_model(*choice_, *choice_->device);
    } catch (const std::exception&) {
      // Asked once per request: the device list does not ask again.
      choice_->model_failed[*choice_->device] = true;
      throw;
    }
  }
  // Reached when no listed device is chosen; this answer is not stored, so each call asks again.
  return trim(run({"shell", "getprop", "ro.product.model"}).std_out);
}

std::vector<DeviceInfo> HeadsetBridge::devices() const {
  if (!choice_) return {};
  auto& c = *choice_;
  for (size_t i = 0; i < c.devices.size(); ++i) {
    if (c.devices[i].state != DeviceState::ok || c.model_failed[i]) continue;
    try {
      read_model(c, i);
    } catch (const std::exception&) {
      c.model_failed[i] = true;
    }
  }
  return c.devices;
}

}  // namespace vxp
