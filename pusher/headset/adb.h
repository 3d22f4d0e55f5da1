// The headset bridge: finds the adb tool, runs adb commands with a time limit, sorts the
// attached headset into a device state and finds the custom-levels folder. Stateless between
// calls; safe to use from many request threads at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "headset/process.h"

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

// The attached headset as adb reports it; no_adb when there is no tool to ask.
enum class DeviceState { no_adb, none, offline, unauthorized, ok };

// Splits adb's device list into a device state: none, offline, unauthorized or ok.
DeviceState device_state_from_list(const std::string& devices_output);

class HeadsetBridge {
 public:
  // `base` is the resource base whose bin/ folder may hold a bundled adb.
  // `default_timeout` is the limit of every run that names none.
  HeadsetBridge(ProcessRunner& runner, std::filesystem::path base,
                std::chrono::milliseconds default_timeout = ADB_DEFAULT_TIMEOUT);

  // The tool to run: BASE/bin/adb when anything exists there, else the first "adb" on PATH.
  // Looked up anew on every call.
  std::optional<std::filesystem::path> tool() const;

  // Runs the tool once. Throws AdbTimeout or AdbStartError; a non-zero exit is no failure.
  AdbResult run(const std::vector<std::string>& args,
                std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

  // The headset's state; none when the device list cannot be had. Never throws for a failed
  // run.
  DeviceState device_state() const;

  // The first entry of QUEST_PATHS that exists on the headset. Failures of its runs pass on.
  std::optional<std::string> find_target() const;

  // The headset's model name, trimmed (the model query's output alone is read).
  std::string model() const;

 private:
  ProcessRunner& runner_;
  std::filesystem::path base_;
  std::chrono::milliseconds default_timeout_;
};

}  // namespace vxp
