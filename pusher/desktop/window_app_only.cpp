// Where there is no embedded web view (Windows: no WebView2 SDK in this build), the window is
// the app-mode browser window alone.
#include "desktop/app_window.h"

namespace vxp {

void init_toolkit() {}

std::unique_ptr<Window> make_window() {
  return make_app_window();
}

}  // namespace vxp
