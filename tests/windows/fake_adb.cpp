// A scripted stand-in for adb.exe, for tests of the Windows build. Put it in BASE\bin or on
// PATH as adb.exe and point FAKE_ADB_DIR at a scenario folder:
//   log            every invocation is appended: its arguments, each ended by a 0x1f byte,
//                  then a newline (UTF-8)
//   devices        what "adb devices" prints (absent: the header alone)
//   model          what "getprop ro.product.model" prints
//   sdcard\        the headset's /sdcard. "shell" runs the command texts the service sends
//                  (the folder probe, the stale sweep, rm -rf, mkdir, mv, [ ! -e ], echo,
//                  false, the map list's scan and the move's look at the new folder: cd, df,
//                  find ... -print0 and stat, in base64; with &&, ||, ;
//                  and { } groups) on this folder, after undoing their POSIX shell quoting;
//                  "push" copies into it as adb lays out folders
//   df             what "df" on the headset prints (absent: nothing)
//   delay_KIND     seconds to wait first (KIND: devices, getprop, probe, rm, push, move, scan)
//   push_exit, push_stdout, push_stderr    make "push" fail this way without copying
// "-s SERIAL" first names a device, which "devices" must list.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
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

// A command text as a POSIX shell reads what the service sends: words with single quotes
// (nothing inside is special), double quotes and backslashes; the operators &&, || and ;
// and { } groups. Operators are tokens of their own, marked apart from quoted words.
struct Token {
  std::string text;
  bool op = false;
};

std::vector<Token> tokenize(const std::string& text) {
  std::vector<Token> tokens;
  std::string word;
  bool in_word = false;
  auto flush = [&] {
    if (in_word) tokens.push_back({word, word == "{" || word == "}"});
    word.clear();
    in_word = false;
  };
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
      flush();
    } else if ((c == '&' || c == '|') && i + 1 < text.size() && text[i + 1] == c) {
      flush();
      tokens.push_back({std::string(2, c), true});
      ++i;
    } else if (c == ';') {
      flush();
      tokens.push_back({";", true});
    } else {
      word += c;
      in_word = true;
    }
  }
  flush();
  return tokens;
}

// The folder a "cd" entered, as a host path; relative paths start there.
fs::path cwd;

// One line of `stat -c '%s %Y %f %n'` as the headset's stat writes it.
std::string stat_line(const fs::path& p, const std::string& name) {
  const bool dir = fs::is_directory(p);
  const auto mtime = std::chrono::duration_cast<std::chrono::seconds>(
      fs::file_time_type::clock::to_sys(fs::last_write_time(p)).time_since_epoch());
  return std::to_string(dir ? 4096 : fs::file_size(p)) + " " + std::to_string(mtime.count()) +
         (dir ? " 41ed " : " 81a4 ") + name + "\n";
}

// What the scan's find and stat print: the NUL-ended names and stat's lines for them.
struct Found {
  std::string names, lines;
  void add(const fs::path& p, const std::string& name) {
    names += name + '\0';
    lines += stat_line(p, name);
  }
};

// An entry of the folder entered, as `find <name> -maxdepth 1` finds it: itself and, for a
// folder, everything directly in it.
void scan_entry(Found& found, const fs::path& p, const std::string& name) {
  found.add(p, name);
  if (!fs::is_directory(p)) return;
  for (const auto& inner : fs::directory_iterator(p)) {
    found.add(inner.path(), name + "/" + vxp::utf8_of(inner.path().filename()));
  }
}

std::string base64(const std::string& bytes) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

// The scan's output after its marker: from `start`, "./*" (every visible entry of the folder
// entered) or one "./<name>", as the headset's find, stat and base64 give it.
int scan(const std::string& marker, const std::string& start) {
  Found found;
  if (start == "./*") {
    for (const auto& e : fs::directory_iterator(cwd)) {
      const std::string name = "./" + vxp::utf8_of(e.path().filename());
      if (name[2] != '.') scan_entry(found, e.path(), name);
    }
  } else {
    std::error_code ec;
    const fs::path p = cwd / path_from_utf8(start.substr(2));
    if (fs::exists(p, ec)) scan_entry(found, p, start);
  }
  out(marker + "\n" + base64(found.names) + "\n" + marker + " stat\n" + base64(found.lines) + "\n" +
      marker + " end\n");
  return 0;
}

// The service's command texts in the words this shell knows: the part that puts maps aside
// back (nothing is ever aside here) goes, and the scan's find, stat and base64 become one
// command "vxp-scan <marker> <start>" (its looks at aside folders and at the names again
// would find nothing new here).
std::string simplified(std::string text) {
  static const std::regex tidy(R"(\( cd .*? done \) >/dev/null 2>&1(; )?)");
  static const std::regex scan_text(
      R"(echo (\w+); L=\$\( \{ find (.+?) -maxdepth 1 -print0(?:; find [^;]*)*; \} 2>/dev/null )"
      R"(\| base64 -w 0\); )"
      R"(echo "\$L"; echo \1 stat; \[ -z "\$L" \] \|\| echo "\$L" \| base64 -d \| xargs -0 )"
      R"(stat -c '%s %Y %f %n' 2>/dev/null \| base64 -w 0; echo; echo \1 end)");
  text = std::regex_replace(text, tidy, "");
  return std::regex_replace(text, scan_text, "vxp-scan $1 $2");
}

// Runs one simple command on the scenario's folder; its exit status.
int simple(std::vector<std::string> cmd) {
  std::erase(cmd, "2>/dev/null");
  std::error_code ec;
  if (cmd.size() == 2 && cmd[0] == "cd") {
    if (!fs::is_directory(host_path(cmd[1]), ec)) {
      out("/system/bin/sh: cd: " + cmd[1] + ": No such file or directory\n", stderr);
      return 2;
    }
    cwd = host_path(cmd[1]);
    return 0;
  }
  if (cmd.size() == 3 && cmd[0] == "df" && cmd[1] == "-k") {
    out(read("df").value_or(""));
    return 0;
  }
  if (cmd.size() == 3 && cmd[0] == "vxp-scan") return scan(cmd[1], cmd[2]);
  if (cmd.size() == 4 && cmd[0] == "[" && cmd[1] == "-d" && cmd[3] == "]") {
    return fs::is_directory(host_path(cmd[2]), ec) ? 0 : 1;
  }
  if (cmd.size() == 5 && cmd[0] == "[" && cmd[1] == "!" && cmd[2] == "-e" && cmd[4] == "]") {
    return fs::exists(host_path(cmd[3]), ec) ? 1 : 0;
  }
  if (cmd.size() == 3 && cmd[0] == "rm" && cmd[1] == "-rf") {
    fs::remove_all(host_path(cmd[2]), ec);
    return ec ? 1 : 0;
  }
  if (cmd.size() == 2 && cmd[0] == "mkdir") {
    return fs::create_directory(host_path(cmd[1]), ec) ? 0 : 1;
  }
  if (cmd.size() == 3 && cmd[0] == "mv") {
    fs::rename(host_path(cmd[1]), host_path(cmd[2]), ec);
    if (ec) out("mv: " + ec.message() + "\n", stderr);
    return ec ? 1 : 0;
  }
  if (!cmd.empty() && cmd[0] == "echo") {
    std::string line;
    for (size_t i = 1; i < cmd.size(); ++i) line += (i > 1 ? " " : "") + cmd[i];
    out(line + "\n");
    return 0;
  }
  if (cmd.size() == 1 && cmd[0] == "false") return 1;
  if (!cmd.empty() && cmd[0] == "find") return 0;  // the sweep of stale staging folders
  out("fake adb: unknown shell command\n", stderr);
  return 127;
}

// list := and_or (';' and_or)*; and_or := item (('&&' | '||') item)*; item := '{' list '}' |
// words. A part that is skipped by && or || is read but not run.
class Shell {
 public:
  explicit Shell(std::vector<Token> tokens) : t_(std::move(tokens)) {}
  int run() {
    const int status = list(true);
    if (pos_ != t_.size()) throw std::runtime_error("unexpected " + t_[pos_].text);
    return status;
  }

 private:
  bool at(const char* op) const { return pos_ < t_.size() && t_[pos_].op && t_[pos_].text == op; }

  int list(bool run) {
    int status = and_or(run);
    while (at(";")) {
      ++pos_;
      if (pos_ == t_.size() || at("}")) break;
      status = and_or(run);
    }
    return status;
  }

  int and_or(bool run) {
    int status = item(run);
    while (at("&&") || at("||")) {
      const bool is_and = t_[pos_++].text == "&&";
      const bool go = run && (is_and ? status == 0 : status != 0);
      const int next = item(go);
      if (go) status = next;
    }
    return status;
  }

  int item(bool run) {
    if (at("{")) {
      ++pos_;
      const int status = list(run);
      if (!at("}")) throw std::runtime_error("no closing }");
      ++pos_;
      return status;
    }
    std::vector<std::string> words;
    while (pos_ < t_.size() && !t_[pos_].op) words.push_back(t_[pos_++].text);
    if (words.empty()) throw std::runtime_error("empty command");
    return run ? simple(words) : 0;
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
};

int shell(const std::string& text) {
  return Shell(tokenize(simplified(text))).run();
}

std::string kind_of(const std::vector<std::string>& a) {
  if (a.size() >= 1 && a[0] == "devices") return "devices";
  if (a.size() >= 1 && a[0] == "push") return "push";
  if (a.size() >= 2 && a[0] == "shell") {
    if (a[1] == "getprop") return "getprop";
    if (a[1].rfind("[ -d ", 0) == 0) return "probe";
    if (a[1].rfind("cd ", 0) == 0) return "scan";
    if (a[1].rfind("find ", 0) == 0) return "sweep";
    if (a[1].find("&& echo ok") != std::string::npos) return "move";
    if (a[1].rfind("rm -rf ", 0) == 0) return "rm";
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

  // "-s SERIAL" first names a device: one that "devices" does not list is not found.
  if (args.size() >= 2 && args[0] == "-s") {
    const std::string serial = args[1];
    args.erase(args.begin(), args.begin() + 2);
    const std::string list = read("devices").value_or("");
    if (list.find("\n" + serial + "\t") == std::string::npos) {
      out("error: device '" + serial + "' not found\n", stderr);
      return 1;
    }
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
    if (kind == "probe" || kind == "rm" || kind == "move" || kind == "sweep" || kind == "scan") {
      return shell(args.at(1));
    }
  } catch (const std::exception& e) {
    out(std::string("fake adb: ") + e.what() + "\n", stderr);
    return 1;
  }
  out("fake adb: unexpected command\n", stderr);
  return 2;
}
