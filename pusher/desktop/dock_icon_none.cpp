#include "desktop/dock_icon.h"

namespace vxp {

// The window belongs to the browser in app mode, which shows the page's own icon.
void set_dock_icon() {}

}  // namespace vxp
