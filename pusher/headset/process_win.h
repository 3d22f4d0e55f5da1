// The command line that the Windows runner builds from an argument vector.
// Pure function; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace vxp {

// argv joined so that CommandLineToArgvW and the C runtime's parser give argv back exactly:
// spaces, quotes and backslashes included. argv[0], the program's path, holds no quote.
std::wstring windows_command_line(const std::vector<std::string>& argv);

}  // namespace vxp
