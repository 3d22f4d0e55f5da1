// Runs the fake headset program for a test and attaches it to the test's adb server the way
// a user would, with `adb connect`. Not shared between threads.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adb_server.h"
#include "child.h"

namespace vxp::e2e {

inline const std::string SONGCORE = "/sdcard/ModData/com.beatgames.beatsaber/Mods/SongCore";
inline const std::string SONGLOADER = "/sdcard/ModData/com.beatgames.beatsaber/Mods/SongLoader";
inline const std::string CUSTOM_LEVELS = SONGCORE + "/CustomLevels";
inline const std::string PLAYLISTS =
    "/sdcard/ModData/com.beatgames.beatsaber/Mods/PlaylistManager/Playlists";

struct HeadsetOptions {
  std::string profile = "ready";  // "ready", "unauthorized" or "offline"
  bool shell_v2 = true;
  std::string model = "Quest 3";
  std::vector<std::string> extra;  // further options of the program (faults, rate)
};

class FakeHeadset {
 public:
  // Its /sdcard is `dir`/sdcard.
  FakeHeadset(const std::filesystem::path& dir, HeadsetOptions options);
  ~FakeHeadset();
  FakeHeadset(const FakeHeadset&) = delete;
  FakeHeadset& operator=(const FakeHeadset&) = delete;

  // `adb connect`, then waits until the device list shows the state the profile leads to.
  // For "offline" the connect never finishes by itself; it runs on in the background.
  void attach(const AdbServer& adb);
  // Unplugs the headset: the program ends and adb forgets it, as when a USB cable is pulled.
  void unplug(const AdbServer& adb);
  // The program ends; adb keeps it listed (as "offline") and tries to reconnect.
  void kill();

  std::string serial() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& sdcard() const { return sdcard_; }
  // The host path of a headset path below /sdcard.
  std::filesystem::path host(const std::string& headset_path) const;
  // What the program logged (the services the host opened, one line each).
  std::string log() const;

 private:
  HeadsetOptions options_;
  std::filesystem::path sdcard_;
  std::filesystem::path log_;
  std::unique_ptr<Child> process_;
  std::unique_ptr<Child> connecting_;
  int port_ = 0;
};

}  // namespace vxp::e2e
