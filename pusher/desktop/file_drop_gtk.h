// Drops of files and folders from other programs (a file manager) onto a web view. The web
// view hands pages no dropped files (a drop reads there as the text of its addresses, with no
// file or folder entry), and would load a dropped file in place of the page; these drops are
// taken off it and given to the page through its file inputs, as if the user had chosen them
// there: the files through the one for files, each folder through the folder input, whose
// files the web view reads itself. Only what was dropped is handed over. For the main thread.
#pragma once

#include <webkit2/webkit2.h>

namespace vxp {

void take_file_drops(WebKitWebView* view);

}  // namespace vxp
