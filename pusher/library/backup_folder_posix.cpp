/*
 * Finds the Downloads folder by asking xdg-user-dir, with a fallback in the home folder, and
 * converts times with the reentrant localtime_r.
 */
#include <system_error>

#include "base/home.h"
#include "base/path_search.h"
#include "base/text.h"
#include "headset/process.h"
#include "library/backup_folder.h"

namespace vxp {

std::filesystem::path downloads_folder(ProcessRunner& runner) {
  const std::filesystem::path home = home_dir();
  if (const auto tool = find_on_path("xdg-user-dir")) {
    try {
      const ProcessResult r = runner.run({tool->string(), "DOWNLOAD"}, std::chrono::seconds(5));
      const std::filesystem::path said = trim(r.std_out);
      std::error_code ec;
      // Empty or relative output fails is_absolute(). With `ec`, a folder that does not exist
      // makes equivalent() return false instead of throwing, so it is still accepted.
      if (r.returncode == 0 && said.is_absolute() && !std::filesystem::equivalent(said, home, ec)) {
        return said;
      }
    } catch (const std::exception&) {  // a tool that fails tells nothing: the usual folder
    }
  }
  return home / "Downloads";
}

std::tm local_time(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

}  // namespace vxp
