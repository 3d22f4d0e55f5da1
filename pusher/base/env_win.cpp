/*
 * Reads variables through the wide API into a buffer that grows until the value fits; env_path
 * builds on env_utf16 and treats empty as unset.
 */
#include "base/env_win.h"

#include <windows.h>

#include "base/env.h"
#include "base/utf16_win.h"

namespace vxp {

std::optional<std::wstring> env_utf16(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // Zero means unset or empty; the last error, cleared before the call, tells which.
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
}

std::optional<std::filesystem::path> env_path(const char* name) {
  auto v = env_utf16(to_utf16(name).c_str());
  if (!v || v->empty()) return std::nullopt;
  return std::filesystem::path(*v);
}

}  // namespace vxp
