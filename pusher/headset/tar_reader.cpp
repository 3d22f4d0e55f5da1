/*
 * Turns a forward-only byte source into tar members, 512 bytes at a time. next() passes over what
 * is left of the current member, then reads headers until one describes a regular file, carrying a
 * long name from its own record to the header after it. It notes the member's data and padding in
 * left_ and padding_; read() hands out the data and counts left_ down, and the next call of next()
 * starts from both, which keeps the stream aligned on a header.
 */
#include "headset/tar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vxp {

namespace {

constexpr size_t BLOCK = 512;
constexpr uint64_t MAX_NAME_RECORD = 1 << 20;  // a long name or pax header we read whole

// A numeric field: octal digits (spaces and NULs around them), or base-256 when its first
// byte has the high bit set (GNU tar's form for large sizes).
uint64_t number(const char* field, size_t len) {
  const auto* p = reinterpret_cast<const unsigned char*>(field);
  uint64_t value = 0;
  // The first byte serves only as the marker here; the rest is one big-endian number, so a field
  // ending in the bytes 01 00 with zeros before them gives 256.
  if (p[0] & 0x80) {
    for (size_t i = 1; i < len; ++i) value = (value << 8) | p[i];
    return value;
  }
  size_t i = 0;
  while (i < len && (p[i] == ' ' || p[i] == 0)) ++i;
  for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) value = value * 8 + (p[i] - '0');
  return value;
}

// A name that fills its whole field has no NUL after it, so the length is bounded by the field.
std::string field_text(const char* field, size_t len) {
  return std::string(field, strnlen(field, len));
}

bool checksum_ok(const std::array<char, BLOCK>& b) {
  uint64_t sum = 0;
  for (size_t i = 0; i < BLOCK; ++i) {
    // The checksum's own eight bytes count as spaces, and bytes are summed unsigned so that names
    // beyond ASCII add up the same whether char is signed or not.
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(b[i]);
  }
  return sum == number(b.data() + 148, 8);
}

// The "path" record of a pax extended header ("<len> path=<value>\n" records).
std::optional<std::string> pax_path(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    if (space == std::string::npos) break;
    const uint64_t len = number(text.data() + at, space - at);
    if (len == 0 || at + len > text.size()) break;
    const std::string record = text.substr(space + 1, at + len - space - 2);  // without "\n"
    if (record.rfind("path=", 0) == 0) return record.substr(5);
    at += len;
  }
  return std::nullopt;
}

std::string without_dot_slash(std::string name) {
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  return name;
}

}  // namespace

TarReader::TarReader(std::function<size_t(char*, size_t)> read) : read_(std::move(read)) {}

bool TarReader::read_exact(char* out, size_t n, bool end_allowed) {
  size_t done = 0;
  while (done < n) {
    // The source may return fewer bytes than asked, so the rest is asked for again; only 0 means
    // the end.
    const size_t got = read_(out + done, n - done);
    if (got == 0) {
      if (done == 0 && end_allowed) return false;
      throw TarError("the stream ended inside a file");
    }
    done += got;
  }
  return true;
}

void TarReader::skip(uint64_t n) {
  char buf[64 * 1024];
  while (n > 0) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, sizeof buf));
    read_exact(buf, take, false);
    n -= take;
  }
}

std::string TarReader::read_text(uint64_t size) {
  if (size > MAX_NAME_RECORD) throw TarError("a tar header record is too long");
  std::string text(static_cast<size_t>(size), '\0');
  read_exact(text.data(), text.size(), false);
  // The outer remainder turns a full block of padding into none: size 700 skips 324 bytes, size
  // 512 skips 0.
  skip((BLOCK - size % BLOCK) % BLOCK);
  return text;
}

std::optional<TarMember> TarReader::next() {
  skip(left_ + padding_);
  left_ = padding_ = 0;
  std::optional<std::string> long_name;
  std::array<char, BLOCK> b{};
  for (;;) {
    if (!read_exact(b.data(), BLOCK, true)) return std::nullopt;
    // This must come before the checksum test, which a block of zeros fails: its sum is 256, its
    // field reads 0.
    if (std::all_of(b.begin(), b.end(), [](char c) { return c == 0; })) continue;
    if (!checksum_ok(b)) throw TarError("the stream holds a block that is no tar header");
    const uint64_t size = number(b.data() + 124, 12);
    const char type = b[156];
    if (type == 'L') {
      std::string name = read_text(size);
      name.resize(strnlen(name.data(), name.size()));
      long_name = std::move(name);
      continue;
    }
    if (type == 'x') {
      if (auto path = pax_path(read_text(size))) long_name = std::move(*path);
      continue;
    }
    if (type != '0' && type != '\0' && type != '7') {  // folders, links, global headers ...
      if (type != '5' && type != '1' && type != '2') skip((size + BLOCK - 1) / BLOCK * BLOCK);
      // A long name read before this entry belonged to it and must not pass to the next file.
      long_name.reset();
      continue;
    }
    std::string name = long_name ? std::move(*long_name) : field_text(b.data(), 100);
    // long_name still counts as set after its text was moved out, so a long name never gets the
    // ustar prefix in front.
    if (!long_name && std::memcmp(b.data() + 257, "ustar", 5) == 0 && b[345] != 0) {
      name = field_text(b.data() + 345, 155) + "/" + name;
    }
    left_ = size;
    padding_ = (BLOCK - size % BLOCK) % BLOCK;
    return TarMember{without_dot_slash(std::move(name)), size};
  }
}

size_t TarReader::read(char* out, size_t n) {
  // Capped at the member's own data, so a large `n` cannot run into the padding or the next
  // header.
  const size_t take = static_cast<size_t>(std::min<uint64_t>(n, left_));
  if (take == 0) return 0;
  read_exact(out, take, false);
  left_ -= take;
  return take;
}

}  // namespace vxp
