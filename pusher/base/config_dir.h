// The user's folder for this program's settings.
// Reads the environment; safe from any thread that does not change it at the same time.
#pragma once

#include <filesystem>

namespace vxp {

// Where the settings file lives: $XDG_CONFIG_HOME/vexmoor-push (an absolute value only, as the
// XDG rules say), else ~/.config/vexmoor-push; on Windows %APPDATA%\Vexmoor Push, else the
// profile's AppData\Roaming. The folder is not created here.
std::filesystem::path config_dir();

}  // namespace vxp
