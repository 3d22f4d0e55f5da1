// The machine's id (MachineGuid, set when Windows was installed); OpenProcess for a pid.
#include <windows.h>

#include "base/utf16_win.h"
#include "headset/staging_owner.h"

namespace vxp {

std::string machine_identity() {
  wchar_t guid[128] = {};
  DWORD size = sizeof guid;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid,
                     &size) != ERROR_SUCCESS) {
    return "";
  }
  return to_utf8(guid);
}

bool process_alive(long pid) {
  if (pid <= 0) return true;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;  // another user's process runs
  DWORD code = 0;
  const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  ::CloseHandle(h);
  return running;
}

}  // namespace vxp
