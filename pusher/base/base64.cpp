#include "base/base64.h"

namespace vxp {

namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::optional<std::string> decode_base64(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != ' ' && c != '\r' && c != '\t') clean += c;
  }
  if (clean.empty()) return std::string();
  if (clean.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  while (pad < 2 && clean[clean.size() - 1 - pad] == '=') ++pad;
  for (size_t i = 0; i < clean.size() - pad; ++i) {
    if (!in_alphabet(clean[i])) return std::nullopt;
  }
  auto out = decode_base64_groups(clean);
  if (!out || out->size() != clean.size() / 4 * 3 - pad) return std::nullopt;
  return out;
}

}  // namespace vxp
