#include "base/folder_id.h"

namespace vxp {

namespace {

// The length of the valid UTF-8 sequence at `at` (1 to 4), or 0 when there is none: no
// overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8_sequence(const std::string& s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(at);
  if (b < 0x80) return 1;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
  if (b >= 0xc2 && b <= 0xdf) {
    n = 2;
  } else if (b >= 0xe0 && b <= 0xef) {
    n = 3;
    if (b == 0xe0) lo = 0xa0;
    if (b == 0xed) hi = 0x9f;
  } else if (b >= 0xf0 && b <= 0xf4) {
    n = 4;
    if (b == 0xf0) lo = 0x90;
    if (b == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  }
  return n;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string folder_id(const std::string& name) {
  static const char digits[] = "0123456789ABCDEF";
  std::string id;
  for (size_t at = 0; at < name.size();) {
    const auto b = static_cast<unsigned char>(name[at]);
    const size_t n = utf8_sequence(name, at);
    if (n == 0 || b < 0x20 || b == 0x7f || b == '%') {
      id += '%';
      id += digits[b >> 4];
      id += digits[b & 15];
      ++at;
      continue;
    }
    id.append(name, at, n);
    at += n;
  }
  return id;
}

std::optional<std::string> folder_of_id(const std::string& id) {
  std::string name;
  for (size_t at = 0; at < id.size(); ++at) {
    if (id[at] != '%') {
      name += id[at];
      continue;
    }
    const int hi = at + 2 < id.size() ? hex_value(id[at + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(id[at + 2]) : -1;
    if (lo < 0) return std::nullopt;
    name += static_cast<char>(hi * 16 + lo);
    at += 2;
  }
  return name;
}

}  // namespace vxp
