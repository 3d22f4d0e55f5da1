/*
 * Chooses a per-user base folder from the environment or the home folder, then creates the web
 * view's folder below it.
 */
#include "desktop/web_storage.h"

#include <system_error>

#include "base/env.h"
#include "base/home.h"

namespace vxp {

namespace fs = std::filesystem;

fs::path storage_base(Platform platform) {
  switch (platform) {
    case Platform::windows:
      if (auto v = env_path("LOCALAPPDATA")) return *v;
      return home_dir();
    case Platform::macos:
      return home_dir() / "Library" / "Application Support";
    case Platform::other:
      break;
  }
  if (auto v = env_path("XDG_DATA_HOME")) return *v;
  return home_dir() / ".local" / "share";
}

std::optional<fs::path> web_storage_dir(const std::string& app_name, Platform platform) {
  // With XDG_DATA_HOME=/data on Platform::other and app_name "demo" this gives /data/demo/webview.
  // An absolute app_name would replace the base.
  fs::path dir = storage_base(platform) / app_name / "webview";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // create_directories reports no error for an existing non-folder at the last step.
  if (ec || !fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace vxp
