#include "base/resources.h"

#include <system_error>

namespace vxp {

namespace fs = std::filesystem;

fs::path base_for(const fs::path& exe_dir) {
  // An install lays the resources out at VXP_RESDIR_FROM_EXE from the executables' folder
  // (../share/vexmoor-push on Linux; the same folder in the Windows package); the marker of
  // an install is its static folder.
  fs::path installed = exe_dir / VXP_RESDIR_FROM_EXE;
  std::error_code ec;
  if (fs::is_directory(installed / "static", ec)) return installed.lexically_normal();
  return fs::path(VXP_SOURCE_BASE);
}

const fs::path& BASE() {
  static const fs::path base = base_for(executable_dir());
  return base;
}

}  // namespace vxp
