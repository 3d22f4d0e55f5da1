/*
 * Asks the Windows shell for the Downloads folder, falling back to the home folder, and converts
 * times to local time.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "base/home.h"
#include "library/backup_folder.h"

namespace vxp {

std::filesystem::path downloads_folder(ProcessRunner&) {
  PWSTR path = nullptr;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path)) && path) {
    std::filesystem::path out(path);
    ::CoTaskMemFree(path);
    return out;
  }
  // The buffer is the caller's to free even when the call fails.
  if (path) ::CoTaskMemFree(path);
  return home_dir() / "Downloads";
}

std::tm local_time(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

}  // namespace vxp
