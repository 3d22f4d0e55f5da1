// The window's close asks the page first: with installs running or waiting, the page shows its
// own question ("2 installs are not finished: Quit anyway / Keep open") and the window stays;
// "Quit anyway" closes it through the page's message handler "vexmoorQuit". A page that does
// not answer within a few seconds (hung, or not loaded) does not keep the window open when the
// user closes it again. For the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vxp {

void guard_close(GtkWidget* window, WebKitWebView* view);

}  // namespace vxp
