// Makes a web view's file choosers open in chooser_folder(), with the page's file filter.
#pragma once

#include <webkit2/webkit2.h>

namespace vxp {

void use_own_file_chooser(WebKitWebView* view);

}  // namespace vxp
