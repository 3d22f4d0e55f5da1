#include "base/resources.h"

#include <system_error>

namespace vxp {

namespace fs = std::filesystem;

fs::path base_for(const fs::path& exe_dir) {
  // An install lays the executables out in <prefix>/bin and the resources in
  // <prefix>/<VXP_INSTALL_RESDIR>; the marker of an install is its static folder.
  fs::path installed = exe_dir / ".." / VXP_INSTALL_RESDIR;
  std::error_code ec;
  if (fs::is_directory(installed / "static", ec)) return installed.lexically_normal();
  return fs::path(VXP_SOURCE_BASE);
}

const fs::path& BASE() {
  static const fs::path base = base_for(executable_dir());
  return base;
}

}  // namespace vxp
