/*
 * Trims, compares and validates text byte by byte, independent of the locale. is_utf8() steps
 * through a string by the lengths utf8_sequence() gives and stops at the first 0.
 */
#include "base/text.h"

namespace vxp {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  // For all-space input b has reached e, so the result is empty.
  return s.substr(b, e - b);
}

std::string ascii_lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

size_t utf8_sequence(const std::string& s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // Callers keep `at` below s.size(): at the end, the terminating null would count as a one-byte
  // sequence.
  const unsigned char b = byte(at);
  if (b < 0x80) return 1;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
  // 0xc0 and 0xc1 could only start overlong forms of ASCII, so they end in the last branch, as
  // stray continuation bytes do.
  if (b >= 0xc2 && b <= 0xdf) {
    n = 2;
  } else if (b >= 0xe0 && b <= 0xef) {
    n = 3;
    if (b == 0xe0) lo = 0xa0;
    // ed a0 80 would be U+D800, the first surrogate.
    if (b == 0xed) hi = 0x9f;
  } else if (b >= 0xf0 && b <= 0xf4) {
    n = 4;
    if (b == 0xf0) lo = 0x90;
    // f4 90 80 80 would be U+110000, just past the last code point.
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

bool is_utf8(const std::string& s) {
  for (size_t at = 0; at < s.size();) {
    const size_t n = utf8_sequence(s, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

}  // namespace vxp
