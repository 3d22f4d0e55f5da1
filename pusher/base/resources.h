// Where the program's resources live (the page, an optional bundled adb, the icon).
// Computed once per process; safe to call from any thread.
#pragma once

#include <filesystem>

namespace vxp {

// The resource base folder. Run from the build tree it is the source tree's pusher/ folder;
// installed, it is <prefix>/share/vexmoor-push, found from the executable's own location so
// an installed copy can be moved.
const std::filesystem::path& BASE();

// The base rule itself, for tests: `exe_dir` is the folder of the running executable.
std::filesystem::path base_for(const std::filesystem::path& exe_dir);

// The folder that holds the running executable.
std::filesystem::path executable_dir();

}  // namespace vxp
