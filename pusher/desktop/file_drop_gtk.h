// Drops of files from other programs (a file manager) onto a web view. The web view no
// longer hands dropped files to pages, and would load a dropped file in place of the page;
// these drops are taken off it and given to the page through its file input, as if the user
// had chosen the files there. For the main thread.
#pragma once

#include <webkit2/webkit2.h>

namespace vxp {

void take_file_drops(WebKitWebView* view);

}  // namespace vxp
