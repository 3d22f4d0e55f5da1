// The "app-mode browser window": the page in a window of its own, opened by an installed
// Chromium-family browser (Edge, Chrome, Chromium) started with --app, its profile in the
// storage folder. It serves where no embedded web view can: on Windows always, on Linux when
// WebKitGTK cannot start. Use from the main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/window.h"

namespace vxp {

// The browser to start: the first one installed, in the platform's order of preference.
std::optional<std::filesystem::path> find_app_browser();

// Runs argv as a child with the program's own streams and waits for it to end; its exit
// status. Throws WindowError when it cannot start.
int run_until_exit(const std::vector<std::string>& argv);

// The browser's arguments for a window showing `look.url`, its profile in `profile`.
std::vector<std::string> app_browser_args(const WindowSpec& look,
                                          const std::filesystem::path& profile, bool private_mode);

// define() throws WindowError when no browser is found; start() runs the browser until its
// window is closed, and throws WindowError when it cannot start or ends with a failure.
std::unique_ptr<Window> make_app_window();

// A window that is `first` unless `first` cannot be defined, then `second`.
std::unique_ptr<Window> first_that_defines(std::unique_ptr<Window> first,
                                           std::unique_ptr<Window> second);

}  // namespace vxp
