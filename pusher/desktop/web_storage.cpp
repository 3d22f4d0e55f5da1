#include "desktop/web_storage.h"

#include <cstdlib>
#include <system_error>

#include "base/home.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

fs::path storage_base(Platform platform) {
  switch (platform) {
    case Platform::windows:
      if (auto v = env("LOCALAPPDATA")) return *v;
      return home_dir();
    case Platform::macos:
      return home_dir() / "Library" / "Application Support";
    case Platform::other:
      break;
  }
  if (auto v = env("XDG_DATA_HOME")) return *v;
  return home_dir() / ".local" / "share";
}

std::optional<fs::path> web_storage_dir(const std::string& app_name, Platform platform) {
  fs::path dir = storage_base(platform) / app_name / "webview";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // create_directories reports no error for an existing non-folder at the last step.
  if (ec || !fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace vxp
