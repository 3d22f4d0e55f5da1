#include <windows.h>

#include <random>
#include <system_error>

#include "base/temp_folder.h"
#include "base/utf16_win.h"

namespace vxp {

namespace fs = std::filesystem;

// The folder takes its access rights from its parent: below the user's own temporary folder
// only the user (and administrators) may enter it.
TempFolder::TempFolder(const std::string& prefix, const fs::path& parent) {
  const fs::path dir = parent.empty() ? fs::temp_directory_path() : parent;
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path folder = dir / (to_utf16(prefix) + std::to_wstring(rd()));
    if (::CreateDirectoryW(folder.c_str(), nullptr)) {
      path_ = std::move(folder);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                          "temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace vxp
