// A child for the Windows runner's tests. Its first argument says what to do:
//   args              print each further argument on a line of its own (UTF-8)
//   flood N           write N bytes to standard output and N to standard error, interleaved
//   crlf              print "a\r\nb\rc\n" on both streams
//   sleep SECONDS     wait, then exit 0
//   exit CODE         exit with CODE
//   spawn SECONDS     start "sleep SECONDS" as a child that inherits both streams, print
//                     "started", and exit at once (as adb does when it starts its server)
//   tick N MS [err]   N times: print "<i>\r\n" (to standard error with "err"), flush, wait MS
//   console           print "console" when standard output is a console, else "pipe"
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/utf16_win.h"
#include "wide_args.h"

int main() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  const auto args = vxp::testing::utf8_args();
  const std::string mode = args.size() > 1 ? args[1] : "";
  if (mode == "args") {
    for (size_t i = 2; i < args.size(); ++i) std::printf("%s\n", args[i].c_str());
  } else if (mode == "flood") {
    const long n = std::stol(args.at(2));
    std::string chunk(4096, 'o');
    std::string err_chunk(4096, 'e');
    for (long done = 0; done < n; done += 4096) {
      const size_t len = static_cast<size_t>(std::min<long>(4096, n - done));
      std::fwrite(chunk.data(), 1, len, stdout);
      std::fwrite(err_chunk.data(), 1, len, stderr);
    }
  } else if (mode == "crlf") {
    std::fputs("a\r\nb\rc\n", stdout);
    std::fputs("a\r\nb\rc\n", stderr);
  } else if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(args.at(2))));
  } else if (mode == "exit") {
    return std::stoi(args.at(2));
  } else if (mode == "spawn") {
    std::wstring line = L"\"" + vxp::to_utf16(args[0]) + L"\" sleep " + vxp::to_utf16(args.at(2));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                          &pi)) {
      return 3;
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    std::printf("started\n");
  } else if (mode == "tick") {
    FILE* to = args.size() > 4 && args[4] == "err" ? stderr : stdout;
    for (int i = 1; i <= std::stoi(args.at(2)); ++i) {
      std::fprintf(to, "%d\r\n", i);
      std::fflush(to);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args.at(3))));
    }
  } else if (mode == "console") {
    std::printf(::_isatty(::_fileno(stdout)) ? "console\n" : "pipe\n");
  } else {
    return 2;
  }
  std::fflush(stdout);
  return 0;
}
