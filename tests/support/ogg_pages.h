// Ogg files for tests of a song's length: pages with the fields the length is read from, and
// filler between them. Header-only; pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace vxp::test {

// One Ogg page of `stream` at `granule` holding `packet` (under 255 bytes) as its one segment.
inline std::string ogg_page(uint64_t granule, uint32_t stream, const std::string& packet) {
  std::string p = "OggS";
  p += '\0';  // version
  p += '\0';  // header type
  for (int i = 0; i < 8; ++i) p += static_cast<char>((granule >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) p += static_cast<char>((stream >> (8 * i)) & 0xff);
  p += std::string(8, '\0');  // page number and checksum
  p += '\1';
  p += static_cast<char>(packet.size());
  return p + packet;
}

// A Vorbis identification header at `rate` samples a second.
inline std::string vorbis_header(uint32_t rate) {
  std::string h = "\x01vorbis";
  h += std::string(4, '\0');  // version
  h += '\2';                  // channels
  for (int i = 0; i < 4; ++i) h += static_cast<char>((rate >> (8 * i)) & 0xff);
  return h + std::string(14, '\0');
}

// An Ogg Vorbis file of `bytes` bytes at least whose last page ends at `samples`.
inline std::string ogg_vorbis(uint32_t rate, uint64_t samples, size_t bytes = 0) {
  std::string f = ogg_page(0, 7, vorbis_header(rate));
  const std::string last = ogg_page(samples, 7, std::string(100, 'a'));
  if (bytes > f.size() + last.size()) f += std::string(bytes - f.size() - last.size(), 'x');
  return f + last;
}

}  // namespace vxp::test
