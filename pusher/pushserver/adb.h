// The headset bridge: finds the adb tool, runs adb commands with a time limit, chooses the
// device a request speaks to, sorts it into a device state and finds the custom-levels folder.
// The service's own bridge chooses nothing and is safe from many threads; each request works
// on a copy from for_device(), which remembers its choice and belongs to that request alone.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_list.h"
#include "process.h"

namespace vxp {

// The candidate custom-levels folders on the headset, in the order they are probed.
inline const std::vector<std::string> QUEST_PATHS = {
    "/sdcard/ModData/com.beatgames.beatsaber/Mods/SongCore/CustomLevels",
    "/sdcard/ModData/com.beatgames.beatsaber/Mods/SongLoader/CustomLevels",
};

inline constexpr std::chrono::seconds ADB_DEFAULT_TIMEOUT{20};

using AdbResult = ProcessResult;

// A run outlasted its limit (the child has been killed and reaped).
class AdbTimeout : public std::runtime_error {
 public:
  AdbTimeout() : std::runtime_error("adb timed out") {}
};

// The tool could not be started (none found, not executable, a folder, ...).
class AdbStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HeadsetBridge {
 public:
  // `base` is the resource base whose bin/ folder may hold a bundled adb.
  // `default_timeout` is the limit of every run that names none.
  HeadsetBridge(ProcessRunner& runner, std::filesystem::path base,
                std::chrono::milliseconds default_timeout = ADB_DEFAULT_TIMEOUT);

  // The tool to run: BASE/bin/adb when anything exists there, else the first "adb" on PATH.
  // Looked up anew on every call.
  std::optional<std::filesystem::path> _adb() const;

  // A copy for one request that speaks to the device `serial` (nothing: the device that
  // pick_device() chooses among those listed).
  HeadsetBridge for_device(std::optional<std::string> serial) const;

  // Runs the tool once with `args` as they are: for adb's own commands that name no device
  // (devices, connect, disconnect). Throws AdbTimeout or AdbStartError; a non-zero exit is
  // no failure.
  AdbResult run_tool(const std::vector<std::string>& args,
                     std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

  // Runs a command for the chosen device: `-s <serial>` goes before `args`. The device is
  // chosen first (see _device_state) if that has not happened yet. Throws as run_tool.
  AdbResult _adb_run(const std::vector<std::string>& args,
                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Lists the devices and chooses one; its state: "no_adb", "none" (nothing listed, the list
  // failed, or the asked-for serial is not listed), "offline", "unauthorized" or "ok". Never
  // throws for a failed run.
  std::string _device_state();

  // The first entry of QUEST_PATHS that exists on the chosen device. Failures pass on.
  std::optional<std::string> _find_target();

  // The chosen device's model name, trimmed (the model query's output alone is read).
  std::string model();

  // Every device of the last list, with the models of the ready ones (a failed model query
  // leaves a model out); empty before _device_state() or without a list.
  const std::vector<DeviceInfo>& devices();

  // The serial the device commands name: the chosen device's, else the one asked for.
  std::optional<std::string> serial() const;

 private:
  // Reads the model of devices_[i] if still unknown; failures pass on.
  const std::string& read_model(size_t i);

  ProcessRunner& runner_;
  std::filesystem::path base_;
  std::chrono::milliseconds default_timeout_;

  // One request's choice.
  std::optional<std::string> wanted_;
  bool chosen_ = false;
  std::vector<DeviceInfo> devices_;
  std::vector<bool> model_failed_;  // per device: its model query failed while choosing
  std::optional<size_t> device_;     // index into devices_
};

// Searches PATH for an executable named `name`, the way the host resolves a bare command.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// Leading and trailing white space removed.
std::string trim(const std::string& s);

}  // namespace vxp
