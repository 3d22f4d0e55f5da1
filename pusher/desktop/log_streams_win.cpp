// Windows: a program built for the GUI subsystem starts with no standard streams at all.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "base/utf16_win.h"
#include "base/utf8_path.h"
#include "desktop/log_streams.h"

namespace vxp {

namespace fs = std::filesystem;

fs::path log_file_path() {
  return fs::temp_directory_path() / LOG_FILE_NAME;
}

bool stream_missing(int fd) {
  return ::_get_osfhandle(fd) < 0;
}

namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

std::string last_error() {
  return "error " + std::to_string(::GetLastError());
}

}  // namespace

// The file is opened for appending only, shared with other runs, a link in its place opened
// as itself and refused; it inherits the temporary folder's rights, which are the user's.
bool redirect_missing_streams(const fs::path& log_path, std::string* error) {
  const bool out = stream_missing(1);
  const bool err = stream_missing(2);
  if (!out && !err) return true;
  HANDLE h = ::CreateFileW(log_path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(error, utf8_of(log_path) + ": " + last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::CloseHandle(h);
    return fail(error, utf8_of(log_path) + ": not a regular file");
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return fail(error, "cannot use the log file");
  }
  for (int target : {1, 2}) {
    if (target == 1 ? !out : !err) continue;
    if (::_dup2(fd, target) != 0) return fail(error, "cannot use the log file");
    ::SetStdHandle(target == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                   reinterpret_cast<HANDLE>(::_get_osfhandle(target)));
  }
  ::_close(fd);
  // The C runtime on Windows buffers a line-buffered stream fully; unbuffered, every line
  // reaches the file as soon as it is written.
  for (FILE* stream : {out ? stdout : nullptr, err ? stderr : nullptr}) {
    if (!stream) continue;
    // The C runtime (msvcrt) marks a stream that had no handle at start with descriptor -2
    // for good, and freopen refuses such a stream; its FILE layout is public in the runtime's
    // headers, so the stream is given the descriptor that now holds the log.
    stream->_file = stream == stdout ? 1 : 2;
    std::clearerr(stream);
    std::setvbuf(stream, nullptr, _IONBF, 0);
  }
  return true;
}

}  // namespace vxp
