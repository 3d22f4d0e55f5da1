#include <windows.h>
// After windows.h:
#include <shlobj.h>

#include "base/env_win.h"
#include "base/home.h"

namespace vxp {

// USERPROFILE as the shell sets it; else the profile folder the system knows for the user.
std::filesystem::path home_dir() {
  if (auto v = env_utf16(L"USERPROFILE"); v && !v->empty()) return std::filesystem::path(*v);
  PWSTR folder = nullptr;
  std::filesystem::path home;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder))) home = folder;
  ::CoTaskMemFree(folder);
  return home;
}

}  // namespace vxp
