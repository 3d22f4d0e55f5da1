// Windows: the claim is a named mutex in the user's session; a later launch signals a named
// event, on which the first instance's thread waits.
#include <windows.h>

#include <string>
#include <thread>

#include "base/utf16_win.h"
#include "desktop/single_instance.h"

namespace vxp {

Claim claim_instance(std::function<void()> on_raise) {
  const std::wstring name = L"Local\\" + to_utf16(APP_ID);
  // Both handles are kept until the process ends: the claim ends with it.
  HANDLE raise = ::CreateEventW(nullptr, FALSE, FALSE, (name + L".raise").c_str());
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex || !raise)
    throw InstanceError("cannot claim the instance: error " + std::to_string(::GetLastError()));
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::SetEvent(raise);
    return Claim::handed_over;
  }
  std::thread([raise, on_raise = std::move(on_raise)] {
    while (::WaitForSingleObject(raise, INFINITE) == WAIT_OBJECT_0) on_raise();
  }).detach();
  return Claim::first;
}

}  // namespace vxp
