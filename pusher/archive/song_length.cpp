#include "archive/song_length.h"

#include <cstdint>

namespace vxp {

namespace {

uint64_t little_endian(std::string_view s, size_t at, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i)
    v |= uint64_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

// An Ogg page header: "OggS", version 0, then at 6 the granule position, at 14 the stream's
// serial number, at 26 the number of segments, whose sizes follow.
constexpr size_t PAGE_HEADER = 27;
bool is_page(std::string_view s, size_t at) {
  return s.size() >= at + PAGE_HEADER && s.compare(at, 4, "OggS") == 0 && s[at + 4] == 0;
}

}  // namespace

std::optional<double> song_length(std::string_view head, std::string_view tail) {
  if (!is_page(head, 0)) return std::nullopt;
  const size_t packet = PAGE_HEADER + static_cast<unsigned char>(head[26]);
  const uint64_t serial = little_endian(head, 14, 4);
  double rate = 0;
  uint64_t skipped = 0;
  if (head.size() >= packet + 16 && head.compare(packet, 7, "\x01vorbis") == 0) {
    rate = static_cast<double>(little_endian(head, packet + 12, 4));
  } else if (head.size() >= packet + 12 && head.compare(packet, 8, "OpusHead") == 0) {
    rate = 48000;  // Opus counts at 48 kHz whatever the input was
    skipped = little_endian(head, packet + 10, 2);
  } else {
    return std::nullopt;
  }
  // The last page of the same stream whose granule position is set.
  for (size_t at = tail.rfind("OggS"); at != std::string_view::npos;
       at = at ? tail.rfind("OggS", at - 1) : std::string_view::npos) {
    if (!is_page(tail, at) || little_endian(tail, at + 14, 4) != serial) continue;
    const uint64_t granule = little_endian(tail, at + 6, 8);
    if (granule == ~uint64_t{0}) continue;
    if (!(rate > 0) || granule <= skipped) return std::nullopt;
    const double seconds = static_cast<double>(granule - skipped) / rate;
    // Longer than a day is no song: a damaged file.
    if (seconds > 86400) return std::nullopt;
    return seconds;
  }
  return std::nullopt;
}

}  // namespace vxp
