// Where the window keeps the page's persistent web storage, per user and platform.
// Reads the environment; safe from any thread that does not change it at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/platform.h"

namespace vxp {

// The base folder for `platform`: LOCALAPPDATA on Windows, ~/Library/Application Support on
// macOS, XDG_DATA_HOME (used as it is) or ~/.local/share elsewhere; an empty variable counts
// as unset.
std::filesystem::path storage_base(Platform platform);

// <base>/<app_name>/webview, created with its parents if missing; nothing when it cannot be
// created (no permission, a file in the way, a read-only medium).
std::optional<std::filesystem::path> web_storage_dir(const std::string& app_name,
                                                     Platform platform = HOST_PLATFORM);

}  // namespace vxp
