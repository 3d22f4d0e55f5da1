#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/env_win.h"
#include "base/path_search.h"
#include "base/utf8_path.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

std::vector<std::wstring> split(const std::wstring& list) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(L';', start);
    std::wstring part = list.substr(start, end == std::wstring::npos ? end : end - start);
    // An entry may be quoted, as in "C:\Program Files\tool".
    if (part.size() >= 2 && part.front() == L'"' && part.back() == L'"') {
      part = part.substr(1, part.size() - 2);
    }
    if (!part.empty()) parts.push_back(part);
    if (end == std::wstring::npos) return parts;
    start = end + 1;
  }
}

std::wstring upper(std::wstring s) {
  for (auto& c : s) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return s;
}

// Batch files run through cmd.exe, whose parsing of arguments no quoting can make safe: a map
// name with "&" in it would become a command. Only real executables are started.
bool startable(const std::wstring& ext) {
  const std::wstring e = upper(ext);
  return e != L".BAT" && e != L".CMD";
}

}  // namespace

// As cmd.exe resolves a bare name: each PATH entry in order, and in each the name with every
// extension of PATHEXT in its order. The current folder is not searched first (a program
// planted in whatever folder the app was started from must not win over the real one).
std::optional<fs::path> find_on_path(const std::string& name) {
  const fs::path bare = path_from_utf8(name);
  std::vector<std::wstring> extensions;
  if (bare.has_extension()) extensions.push_back(L"");  // "adb.exe" is tried as it is
  auto pathext = env_utf16(L"PATHEXT");
  for (auto& e : split(pathext && !pathext->empty() ? *pathext : L".COM;.EXE;.BAT;.CMD")) {
    if (startable(e)) extensions.push_back(e);
  }
  auto path = env_utf16(L"PATH");
  if (!path) return std::nullopt;
  for (const auto& dir : split(*path)) {
    for (const auto& ext : extensions) {
      fs::path candidate = fs::path(dir) / bare;
      candidate += ext;
      if (!startable(candidate.extension().wstring())) continue;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace vxp
