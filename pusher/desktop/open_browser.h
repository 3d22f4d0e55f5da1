// Asks the system to open an address in the user's default web browser.
// Safe from any thread.
#pragma once

#include <string>

namespace vxp {

// Starts the system's opener (xdg-open; open on macOS) as a child with the address as its one
// argument, and does not wait for it. Its outcome, including a failure to start, is ignored.
void open_browser(const std::string& url);

}  // namespace vxp
