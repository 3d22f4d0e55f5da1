// The web view's file choosers: they open in chooser_folder() with the page's file filter, or
// take files handed over beforehand without a dialog. For the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace vxp {

void use_own_file_chooser(WebKitWebView* view);

// Gives `paths` to the page through its first file input: the next chooser it opens takes
// them, at once. A page without a file input gets nothing.
void hand_files_to_page(WebKitWebView* view, std::vector<std::string> paths);

}  // namespace vxp
