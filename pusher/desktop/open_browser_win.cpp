#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "base/utf16_win.h"
#include "desktop/open_browser.h"

namespace vxp {

// The shell opens an http address in the user's default browser; the outcome is ignored.
void open_browser(const std::string& url) {
  ::ShellExecuteW(nullptr, L"open", to_utf16(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace vxp
