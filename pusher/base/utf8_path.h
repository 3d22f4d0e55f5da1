// Paths to and from the program's UTF-8 text, the same on every host (std::filesystem's
// narrow strings are in the ANSI code page on Windows, which loses names like "Ünïcödé").
// Pure functions; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vxp {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace vxp
