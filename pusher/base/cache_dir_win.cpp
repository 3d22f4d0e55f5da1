#include <windows.h>
// After windows.h:
#include <shlobj.h>

#include "base/cache_dir.h"
#include "base/env.h"

namespace vxp {

// Beside the window's settings in %LOCALAPPDATA%\Vexmoor Push, which the uninstaller's purge
// removes with it.
std::filesystem::path user_cache_dir() {
  std::filesystem::path local;
  if (auto v = env_path("LOCALAPPDATA")) {
    local = *v;
  } else {
    PWSTR folder = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
      local = folder;
    }
    ::CoTaskMemFree(folder);
  }
  return local / L"Vexmoor Push" / L"cache";
}

}  // namespace vxp
