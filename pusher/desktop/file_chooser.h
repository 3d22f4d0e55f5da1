// The window's own file chooser, for the page's "choose files" buttons. For the main thread.
#pragma once

#include <filesystem>

namespace vxp {

// Where the chooser opens: the user's Downloads folder as xdg-user-dirs names it (where map
// archives land from a browser), else the home folder when none is named or it is missing.
std::filesystem::path chooser_folder();

}  // namespace vxp
