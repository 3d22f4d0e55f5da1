#include "archive/map_name.h"

namespace vxp {

namespace {

bool removed_char(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '"':
    case '$':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '`':
    case '|':
      return true;
    default:
      return false;
  }
}

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view trim_spaces_and_dots(std::string_view s) {
  const auto first = s.find_first_not_of(" .");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" .");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// Every removed character is ASCII, so working on UTF-8 bytes never splits a code point. A
// name too long for the headset is cut, and the cut may bare spaces or dots at its end.
std::string clean_name(const std::string& name) {
  std::string kept;
  kept.reserve(name.size());
  for (char c : name) {
    if (!removed_char(static_cast<unsigned char>(c))) kept += c;
  }
  std::string_view out = trim_spaces_and_dots(kept);
  if (out.size() > MAX_NAME_BYTES) out = trim_spaces_and_dots(utf8_prefix(out, MAX_NAME_BYTES));
  return out.empty() ? "CustomMap" : std::string(out);
}

std::string name_from_file(const std::string& file_name, bool windows) {
  std::string component = file_name;
  if (windows && component.size() >= 2 && ascii_letter(component[0]) && component[1] == ':') {
    component.erase(0, 2);
  }
  const auto sep = component.find_last_of(windows ? "/\\" : "/");
  if (sep != std::string::npos) component.erase(0, sep + 1);

  const auto dot = component.rfind('.');
  if (dot != std::string::npos && component.find_first_not_of('.') < dot) {
    component.erase(dot);
  }
  return clean_name(component);
}

}  // namespace vxp
