#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "server/folder_opener.h"

namespace vxp {

void open_folder(ProcessRunner&, const std::filesystem::path& folder) {
  ::ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace vxp
