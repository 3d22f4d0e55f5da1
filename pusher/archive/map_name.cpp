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

}  // namespace

// Every removed character is ASCII, so working on UTF-8 bytes never splits a code point.
std::string clean_name(const std::string& name) {
  std::string kept;
  kept.reserve(name.size());
  for (char c : name) {
    if (!removed_char(static_cast<unsigned char>(c))) kept += c;
  }
  const auto first = kept.find_first_not_of(" .");
  if (first == std::string::npos) return "CustomMap";
  const auto last = kept.find_last_not_of(" .");
  return kept.substr(first, last - first + 1);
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
