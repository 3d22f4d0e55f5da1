#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <system_error>

#include "base/atomic_file.h"

namespace vxp {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

}  // namespace

void replace_file(const std::filesystem::path& path, std::string_view bytes) {
  std::random_device rd;
  const std::filesystem::path temp =
      path.parent_path() / (L"." + path.filename().wstring() + L"." + std::to_wstring(rd()));
  HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("temporary file");
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    ok = ::WriteFile(h, bytes.data() + done, want, &n, nullptr) != 0;
    done += n;
  }
  // On the disk before the name points at it.
  ok = ok && ::FlushFileBuffers(h) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(h);
  // MOVEFILE_REPLACE_EXISTING replaces a file that exists (a plain rename would refuse);
  // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk. A reader that has the
  // file open for a moment (another service reading it) holds the replace off: it is tried
  // again for about a second.
  DWORD move_error = error;
  for (int attempt = 0; ok && attempt < 50; ++attempt) {
    if (::MoveFileExW(temp.c_str(), path.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return;
    }
    move_error = ::GetLastError();
    if (move_error != ERROR_SHARING_VIOLATION && move_error != ERROR_ACCESS_DENIED) break;
    ::Sleep(20);
  }
  ::DeleteFileW(temp.c_str());
  ::SetLastError(move_error);
  fail(ok ? "replace" : "write");
}

}  // namespace vxp
