// Start-up stream check: puts the log file in the place of a missing standard output or
// standard error stream. Call once, first thing in main, before any other thread exists.
#pragma once

#include <filesystem>
#include <string>

namespace vxp {

inline constexpr const char* LOG_FILE_NAME = "vexmoor-push.log";

// <system temporary folder>/vexmoor-push.log. Throws std::filesystem::filesystem_error when
// the temporary folder named by the environment is no folder.
std::filesystem::path log_file_path();

// True when the descriptor is not open at all (closed at start, as a desktop launch may be).
bool stream_missing(int fd);

// When descriptor 1 or 2 is missing, opens `log_path` for appending and puts it in each
// missing place, line-buffered; a stream that is present stays. With both present nothing is
// opened or created. The file is created private to the user, a link in its place is never
// followed and anything but a regular file is refused: then it returns false and says why in
// `error`, and the standard streams are left as they were.
bool redirect_missing_streams(const std::filesystem::path& log_path, std::string* error = nullptr);

}  // namespace vxp
