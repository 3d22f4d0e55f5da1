/*
 * Finds Edge or Chrome in the usual install folders, then on the PATH, and runs a command line as
 * a child process, blocking until it ends. The program's path is passed apart from the command
 * line, so Windows need not work out where the program's name ends.
 */
#include <windows.h>

#include "base/env.h"
#include "base/path_search.h"
#include "base/utf16_win.h"
#include "desktop/app_window.h"
#include "headset/process_win.h"

namespace vxp {

namespace fs = std::filesystem;

// Edge first: every Windows 10 and 11 has it. Then Chrome, installed for all users or for one.
std::optional<fs::path> find_app_browser() {
  const std::pair<const char*, const wchar_t*> places[] = {
      {"ProgramFiles(x86)", L"Microsoft\\Edge\\Application\\msedge.exe"},
      {"ProgramFiles", L"Microsoft\\Edge\\Application\\msedge.exe"},
      {"ProgramFiles", L"Google\\Chrome\\Application\\chrome.exe"},
      {"ProgramFiles(x86)", L"Google\\Chrome\\Application\\chrome.exe"},
      {"LOCALAPPDATA", L"Google\\Chrome\\Application\\chrome.exe"},
  };
  for (const auto& [folder, file] : places) {
    if (auto root = env_path(folder)) {
      // With an error code, a place that cannot be examined counts as not found instead of
      // throwing.
      std::error_code ec;
      if (fs::is_regular_file(*root / file, ec)) return *root / file;
    }
  }
  for (const char* name : {"msedge", "chrome"}) {
    if (auto found = find_on_path(name)) return found;
  }
  return std::nullopt;
}

int run_until_exit(const std::vector<std::string>& argv) {
  // An empty argv throws std::out_of_range here, before anything starts.
  const std::wstring program = to_utf16(argv.at(0));
  // Not const, because CreateProcessW may write into the command line it is given.
  std::wstring line = windows_command_line(argv);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi)) {
    throw WindowError("cannot start " + argv[0] + ": error " + std::to_string(::GetLastError()));
  }
  ::CloseHandle(pi.hThread);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  // Stays 1, a failure, if the exit code cannot be read.
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  // Codes above INT_MAX turn negative: 0xC0000005 becomes -1073741819.
  return static_cast<int>(code);
}

}  // namespace vxp
