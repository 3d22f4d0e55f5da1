/*
 * Reads APPDATA as UTF-16; unset and empty alike fall back to the profile folder.
 */
#include "base/config_dir.h"
#include "base/env_win.h"
#include "base/home.h"

namespace vxp {

std::filesystem::path config_dir() {
  if (auto v = env_utf16(L"APPDATA"); v && !v->empty()) {
    return std::filesystem::path(*v) / L"Vexmoor Push";
  }
  return home_dir() / L"AppData" / L"Roaming" / L"Vexmoor Push";
}

}  // namespace vxp
