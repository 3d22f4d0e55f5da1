#include <windows.h>

#include <algorithm>

#include "base/file_store_platform.h"

namespace vxp {

// The file takes its access rights from its folder, which is below the user's own profile.
bool write_file(const std::filesystem::path& file, std::string_view bytes) {
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 30));
    DWORD wrote = 0;
    ok = ::WriteFile(h, bytes.data() + done, want, &wrote, nullptr) && wrote > 0;
    done += wrote;
  }
  return ::CloseHandle(h) && ok;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace vxp
