/*
 * Turns a folder name into an id and back. Because "%" is itself escaped, a "%" in an id made here
 * can only start an escape, so decoding is unambiguous.
 */
#include "base/folder_id.h"

#include "base/text.h"

namespace vxp {

namespace {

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
      // High half first: "%" is 0x25, so it becomes "%25".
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
    // Both digits must lie inside the id: in "a%4", at is 1 and 3 < 3 fails, so the result is
    // nothing.
    const int hi = at + 2 < id.size() ? hex_value(id[at + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(id[at + 2]) : -1;
    if (lo < 0) return std::nullopt;
    name += static_cast<char>(hi * 16 + lo);
    at += 2;
  }
  return name;
}

}  // namespace vxp
