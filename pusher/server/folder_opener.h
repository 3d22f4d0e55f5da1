// Shows a folder of the computer in the desktop's file manager. The service calls it only
// with its own backups folder, never with a path a page gave. Safe from any thread.
#pragma once

#include <filesystem>

namespace vxp {

class ProcessRunner;

// xdg-open on Linux (waited for a few seconds, its outcome ignored), the shell's "open" on
// Windows.
void open_folder(ProcessRunner& runner, const std::filesystem::path& folder);

}  // namespace vxp
