// The web view's file choosers: the window's own dialogs, or files and folders handed over
// beforehand taken without a dialog. For the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace vxp {

// From here on the view's choosers are this side's dialogs: a folder chooser for the page's
// folder input, a file chooser in chooser_folder() with the page's filter for the other.
void use_own_file_chooser(WebKitWebView* view);

// The page's file inputs: the one for files, and the folder input (webkitdirectory), through
// which the web view reads a folder's files itself, each with its path below the folder. A
// folder without a file below it would not even change that input: the page is told its name
// instead (the event "vexmoor-empty-folder"), which hand_files_to_page() sees to itself.
enum class PageInput { files, folder, empty_folder };

// Gives `paths` to the page through `input` (one folder at a time through the folder input):
// the page's next chooser takes them, at once.
// Hand-overs made while one runs wait for it, in turn. A page without that input gets nothing.
void hand_files_to_page(WebKitWebView* view, PageInput input, std::vector<std::string> paths);

}  // namespace vxp
