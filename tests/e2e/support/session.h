// Everything one end-to-end test needs, started in order and stopped in reverse whatever the
// outcome: a temporary folder, a private adb server, optionally a fake headset attached to
// it, and the web service with the real adb on PATH. One per test process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "adb_server.h"
#include "fake_headset.h"
#include "push_service.h"
#include "temp_folder.h"

namespace vxp::e2e {

class Session {
 public:
  // No headset at all when `headset` is empty; `tweak` changes the service's options.
  explicit Session(std::optional<HeadsetOptions> headset = HeadsetOptions{},
                   const std::function<void(ServiceOptions&)>& tweak = {});

  // Creates a folder on the headset (a path below /sdcard).
  void make_headset_dir(const std::string& headset_path) const;
  // The work folders that the service left in its temporary folder.
  std::vector<std::string> leftover_work_folders() const;

  const std::filesystem::path& dir() const { return dir_.path(); }

  // Declared in start order; destroyed in reverse.
 private:
  TempFolder dir_{"vxp-e2e-", SHORT_TMP};

 public:
  AdbServer adb;
  std::optional<FakeHeadset> headset;
  std::filesystem::path work;  // the service's temporary folder
  PushService service;
};

}  // namespace vxp::e2e
