// The program's folder in the user's cache, for what it may always rebuild (the map catalog):
// $XDG_CACHE_HOME/vexmoor-push, else ~/.cache/vexmoor-push, on Linux; %LOCALAPPDATA%\Vexmoor
// Push\cache on Windows. Reads the environment; safe from any thread that does not change it
// at the same time.
#pragma once

#include <filesystem>

namespace vxp {

// The folder's path; it may not exist yet.
std::filesystem::path user_cache_dir();

}  // namespace vxp
