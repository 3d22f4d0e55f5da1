#include <gtk/gtk.h>

#include "desktop/dock_icon.h"

namespace vxp {

void set_dock_icon() {
  // The default icon also replaces the icon of windows already shown.
  GError* error = nullptr;
  if (!gtk_window_set_default_icon_from_file(ICON_PNG().c_str(), &error)) g_clear_error(&error);
}

}  // namespace vxp
