#include "base/base64.h"

namespace vxp {

namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  // White space is taken out only when there is some: a long single line is decoded where it
  // lies, without a copy.
  std::string clean;
  if (text.find_first_of("\n \r\t") != std::string_view::npos) {
    clean.reserve(text.size());
    for (char c : text) {
      if (c != '\n' && c != ' ' && c != '\r' && c != '\t') clean += c;
    }
    text = clean;
  }
  if (text.empty()) return std::string();
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  while (pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  for (size_t i = 0; i < text.size() - pad; ++i) {
    if (!in_alphabet(text[i])) return std::nullopt;
  }
  auto out = decode_base64_groups(text);
  if (!out || out->size() != text.size() / 4 * 3 - pad) return std::nullopt;
  return out;
}

}  // namespace vxp
