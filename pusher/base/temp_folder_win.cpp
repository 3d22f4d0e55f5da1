#include <windows.h>

#include <random>
#include <system_error>

#include "base/temp_folder.h"
#include "base/utf16_win.h"

namespace vxp {

// The folder takes its access rights from its parent: below the user's own temporary folder
// only the user (and administrators) may enter it.
std::filesystem::path make_private_folder(const std::filesystem::path& parent,
                                          const std::string& prefix) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto folder = parent / (to_utf16(prefix) + std::to_wstring(rd()));
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                          "work folder");
}

}  // namespace vxp
