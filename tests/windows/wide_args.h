// The process's arguments as UTF-8, read from the UTF-16 command line (main's narrow argv is
// in the ANSI code page and loses what it cannot hold).
#pragma once

#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/utf16_win.h"

namespace vxp::testing {

inline std::vector<std::string> utf8_args() {
  int n = 0;
  wchar_t** w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(to_utf8(w[i]));
  ::LocalFree(w);
  return args;
}

}  // namespace vxp::testing
