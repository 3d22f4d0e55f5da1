// A scripted stand-in for adb.exe, for tests of the Windows build. Put it in BASE\bin or on
// PATH as adb.exe and point FAKE_ADB_DIR at a scenario folder:
//   log            every invocation is appended: its arguments, each ended by a 0x1f byte,
//                  then a newline (UTF-8)
//   devices        what "adb devices" prints (absent: the header alone)
//   model          what "getprop ro.product.model" prints
//   sdcard\        the headset's /sdcard. "shell" runs the command texts the service sends
//                  (the folder probe, rm -rf, mv, echo, joined by &&) on this folder, after
//                  undoing their POSIX shell quoting; "push" copies into it as adb lays out
//                  folders
//   delay_KIND     seconds to wait first (KIND: devices, getprop, probe, rm, push, move)
//   push_exit, push_stdout, push_stderr    make "push" fail this way without copying
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/env_win.h"
#include "base/utf8_path.h"
#include "wide_args.h"

namespace fs = std::filesystem;
using vxp::path_from_utf8;

namespace {

fs::path scenario;

std::optional<std::string> read(const std::string& name) {
  std::ifstream in(scenario / name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void out(const std::string& s, FILE* to = stdout) {
  std::fwrite(s.data(), 1, s.size(), to);
}

// A headset path below /sdcard, as a host path in the scenario folder.
fs::path host_path(const std::string& headset) {
  const std::string prefix = "/sdcard";
  if (headset.rfind(prefix, 0) != 0) throw std::runtime_error("outside /sdcard: " + headset);
  return scenario / "sdcard" / path_from_utf8(headset.substr(prefix.size() + 1));
}

// Splits a command text into words as a POSIX shell does for what the service sends: single
// quotes (nothing inside is special), double quotes, backslash, and && between commands.
std::vector<std::vector<std::string>> parse(const std::string& text) {
  std::vector<std::vector<std::string>> commands(1);
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      const size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) throw std::runtime_error("unterminated quote");
      word += text.substr(i + 1, end - i - 1);
      in_word = true;
      i = end;
    } else if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size() &&
            std::string("\"\\$`").find(text[i + 1]) != std::string::npos) {
          ++i;
        }
        word += text[i];
      }
      in_word = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) commands.back().push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&' && !in_word) {
      commands.emplace_back();
      ++i;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) commands.back().push_back(word);
  return commands;
}

// Runs the parsed commands in turn while each succeeds; the last status.
int shell(const std::string& text) {
  for (const auto& cmd : parse(text)) {
    int status = 1;
    if (cmd.size() == 4 && cmd[0] == "[" && cmd[1] == "-d" && cmd[3] == "]") {
      std::error_code ec;
      status = fs::is_directory(host_path(cmd[2]), ec) ? 0 : 1;
    } else if (cmd.size() == 3 && cmd[0] == "rm" && cmd[1] == "-rf") {
      std::error_code ec;
      fs::remove_all(host_path(cmd[2]), ec);
      status = ec ? 1 : 0;
    } else if (cmd.size() == 3 && cmd[0] == "mv") {
      std::error_code ec;
      fs::rename(host_path(cmd[1]), host_path(cmd[2]), ec);
      if (ec) out("mv: " + ec.message() + "\n", stderr);
      status = ec ? 1 : 0;
    } else if (cmd.size() == 2 && cmd[0] == "echo") {
      out(cmd[1] + "\n");
      status = 0;
    } else {
      out("fake adb: unknown shell command\n", stderr);
      return 127;
    }
    if (status != 0) return status;
  }
  return 0;
}

std::string kind_of(const std::vector<std::string>& a) {
  if (a.size() >= 1 && a[0] == "devices") return "devices";
  if (a.size() >= 1 && a[0] == "push") return "push";
  if (a.size() >= 2 && a[0] == "shell") {
    if (a[1] == "getprop") return "getprop";
    if (a[1].rfind("[ -d ", 0) == 0) return "probe";
    if (a[1].rfind("rm -rf ", 0) == 0) {
      return a[1].find("&& mv ") != std::string::npos ? "move" : "rm";
    }
  }
  return "other";
}

}  // namespace

int main() {
  // Bytes as they are: what a scenario file holds is what the runner reads.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  std::vector<std::string> args = vxp::testing::utf8_args();
  args.erase(args.begin());
  auto dir = vxp::env_utf16(L"FAKE_ADB_DIR");
  if (!dir) {
    out("FAKE_ADB_DIR is not set\n", stderr);
    return 2;
  }
  scenario = fs::path(*dir);
  {
    std::ofstream log(scenario / "log", std::ios::binary | std::ios::app);
    for (const auto& a : args) log << a << '\x1f';
    log << '\n';
  }

  const std::string kind = kind_of(args);
  if (auto d = read("delay_" + kind)) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(*d)));
  }
  try {
    if (kind == "devices") {
      out(read("devices").value_or("List of devices attached\n\n"));
      return 0;
    }
    if (kind == "getprop") {
      out(read("model").value_or(""));
      return 0;
    }
    if (kind == "push") {
      if (auto code = read("push_exit")) {
        out(read("push_stdout").value_or(""));
        out(read("push_stderr").value_or(""), stderr);
        return std::stoi(*code);
      }
      const fs::path src = path_from_utf8(args.at(1));
      fs::path dst = host_path(args.at(2));
      if (fs::is_directory(dst)) dst /= src.filename();
      fs::create_directories(dst.parent_path());
      fs::copy(src, dst, fs::copy_options::recursive);
      out(args[1] + ": pushed\r\n");  // as a program writing in text mode does
      return 0;
    }
    if (kind == "probe" || kind == "rm" || kind == "move") return shell(args.at(1));
  } catch (const std::exception& e) {
    out(std::string("fake adb: ") + e.what() + "\n", stderr);
    return 1;
  }
  out("fake adb: unexpected command\n", stderr);
  return 2;
}
