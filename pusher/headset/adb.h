// The headset bridge: finds the adb tool, runs adb commands with a time limit, chooses the
// device a request speaks to, sorts it into a device state and finds the custom-levels folder.
// A bridge as constructed remembers nothing and is safe from many threads at once; a copy
// from for_device() remembers the device it chose and belongs to one request's thread, but
// for model(), which may run on a second thread beside find_target() once device_state() has
// chosen (the one writes only the model it reads, the other only reads the serial).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "headset/device_list.h"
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

class HeadsetBridge {
 public:
  // `base` is the resource base whose bin/ folder may hold a bundled adb.
  // `default_timeout` is the limit of every run that names none.
  HeadsetBridge(ProcessRunner& runner, std::filesystem::path base,
                std::chrono::milliseconds default_timeout = ADB_DEFAULT_TIMEOUT);

  // The tool to run: BASE/bin/adb when anything exists there, else the first "adb" on PATH.
  // Looked up anew on every call.
  std::optional<std::filesystem::path> tool() const;

  // A copy for one request that speaks to the device `serial`, or, for nothing, to the one
  // pick_device() chooses among those listed.
  HeadsetBridge for_device(std::optional<std::string> serial) const;
  // A copy that speaks to the device `serial` as named, without reading the device list: for
  // commands that may go to a device before it is known to be there.
  HeadsetBridge named(std::string serial) const;

  // Runs the tool once with `args` as they are: for adb's own commands that name no device
  // (devices, connect, disconnect). Throws AdbTimeout or AdbStartError; a non-zero exit is
  // no failure.
  AdbResult run_tool(const std::vector<std::string>& args,
                     std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
  AdbResult run_tool(const std::vector<std::string>& args, const RunOptions& options) const;

  // Runs a command for the device: "-s <serial>" goes before `args` (a copy from
  // for_device() chooses its device first if device_state() has not). Throws as run_tool.
  AdbResult run(const std::vector<std::string>& args,
                std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
  // The same with the runner's further options (a terminal, an idle limit, live output).
  AdbResult run(const std::vector<std::string>& args, const RunOptions& options) const;

  // Lists the devices and chooses one: its state; none when nothing is listed, the list
  // cannot be had, or the serial asked for is not listed. Never throws for a failed run.
  DeviceState device_state() const;

  // The first entry of QUEST_PATHS from index `from` on that exists on the device. Failures of
  // its runs pass on.
  std::optional<std::string> find_target(size_t from = 0) const;

  // The folder probe of `path` on the device `serial`, named as it is, whatever this copy
  // chose: true when the folder exists. Failures of the run pass on.
  bool probe_on(const std::string& serial, const std::string& path) const;

  // The device's model name, trimmed (the model query's output alone is read).
  std::string model() const;

  // Every device of the last list, with the models of the ready ones (a model query that
  // fails leaves that model out); empty before device_state() or without a list.
  std::vector<DeviceInfo> devices() const;

  // The limit of a run that names none.
  std::chrono::milliseconds default_timeout() const { return default_timeout_; }

  // Whether a run's output can go to a terminal (RunOptions::output_to_terminal).
  bool has_terminal() const { return runner_.has_terminal(); }

  // The serial the device commands name: the chosen device's, else the one asked for.
  std::optional<std::string> serial() const;

 private:
  // One request's choice of device.
  struct Choice {
    std::optional<std::string> wanted;
    bool made = false;
    std::vector<DeviceInfo> devices;
    std::vector<bool> model_failed;  // per device: its model query failed
    std::optional<size_t> device;    // index into devices
  };
  // Lists and chooses into `c`.
  void choose(Choice& c) const;
  // The model of c.devices[i], read once; failures pass on.
  const std::string& read_model(Choice& c, size_t i) const;

  ProcessRunner& runner_;
  std::filesystem::path base_;
  std::chrono::milliseconds default_timeout_;
  std::shared_ptr<Choice> choice_;  // only in a copy from for_device()
};

}  // namespace vxp
