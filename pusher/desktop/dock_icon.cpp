/*
 * Finds the application's icon file, either inside the base folder or beside it.
 */
#include "desktop/dock_icon.h"

#include <system_error>

#include "base/resources.h"

namespace vxp {

namespace fs = std::filesystem;

fs::path icon_png_for(const fs::path& base) {
  fs::path inside = base / "appicon" / "icon_512.png";
  // With an error code, a failed check falls through to the second path.
  std::error_code ec;
  if (fs::exists(inside, ec)) return inside;
  return base / ".." / "appicon" / "icon_512.png";
}

const fs::path& ICON_PNG() {
  static const fs::path icon = icon_png_for(BASE());
  return icon;
}

}  // namespace vxp
