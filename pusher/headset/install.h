// The install protocol on the headset: a map folder is copied into a hidden staging folder
// beside the custom-levels folder, then moved into place. Safe to call from many threads at
// once: the installs of one process take turns, from the staging removal to the final move.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "headset/adb.h"

namespace vxp {

// The copy or the final move failed; what() is the text shown to the user.
class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Installs the host folder `folder` as `<target>/<name>` on the headset: sweeps stale staging
// folders, removes this process's staging folder, copies `folder` there within
// `push_timeout`, then swaps it into place by renames, so any folder of that name is
// replaced without a moment when neither is whole, and removes the replaced one. Throws
// InstallError for a failed or timed-out copy and for a failed or timed-out move; a failure of
// any other run (AdbTimeout, AdbStartError) passes on.
void install_map(const HeadsetBridge& bridge, const std::filesystem::path& folder,
                 const std::string& target, const std::string& name,
                 std::chrono::milliseconds push_timeout);

}  // namespace vxp
