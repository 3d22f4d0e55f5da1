#include <windows.h>

#include <algorithm>

#include "base/file_store_platform.h"

namespace vxp {

namespace {

std::error_code error_of(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}

}  // namespace

// The file takes its access rights from its folder, which is below the user's own profile.
std::error_code create_file(const std::filesystem::path& file, std::string_view bytes, Sync sync) {
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return error_of(::GetLastError());
  DWORD error = ERROR_SUCCESS;
  for (size_t done = 0; error == ERROR_SUCCESS && done < bytes.size();) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    DWORD wrote = 0;
    if (!::WriteFile(h, bytes.data() + done, want, &wrote, nullptr)) error = ::GetLastError();
    done += wrote;
  }
  if (error == ERROR_SUCCESS && sync == Sync::to_disk && !::FlushFileBuffers(h)) {
    error = ::GetLastError();
  }
  if (!::CloseHandle(h) && error == ERROR_SUCCESS) error = ::GetLastError();
  return error == ERROR_SUCCESS ? std::error_code() : error_of(error);
}

std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to,
                            Sync sync) {
  // MOVEFILE_REPLACE_EXISTING replaces a file that exists (a plain rename would refuse);
  // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk. A reader that has the
  // file open for a moment (another service reading it) holds the replace off: it is tried
  // again for about a second.
  const DWORD flags =
      MOVEFILE_REPLACE_EXISTING | (sync == Sync::to_disk ? MOVEFILE_WRITE_THROUGH : 0);
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), flags)) return {};
    error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
    ::Sleep(20);
  }
  return error_of(error);
}

}  // namespace vxp
