// A song's length from the two ends of its Ogg file.
#include "archive/song_length.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../support/ogg_pages.h"

namespace vxp {
namespace {

using test::ogg_page;
using test::ogg_vorbis;
using test::vorbis_header;

// Passes only the two ends, as `song_length` expects. For a file shorter than the tail size,
// `std::min` keeps the subtraction from wrapping below zero, and head and tail then overlap.
std::optional<double> of_file(const std::string& f) {
  const std::string head = f.substr(0, SONG_HEAD_BYTES);
  const std::string tail = f.substr(f.size() - std::min(f.size(), SONG_TAIL_BYTES));
  return song_length(head, tail);
}

// The pre-skip is stored low byte first: 312 is 0x0138, so 0x38 and then 0x01. Seven zero bytes
// bring the header to 19.
std::string opus_header(uint16_t pre_skip) {
  std::string h = "OpusHead";
  h += '\1';  // version
  h += '\2';  // channels
  h += static_cast<char>(pre_skip & 0xff);
  h += static_cast<char>(pre_skip >> 8);
  return h + std::string(7, '\0');
}

TEST(SongLength, IsTheLastPagesSamplesOverTheRate) {
  const std::string vorbis = ogg_page(0, 7, vorbis_header(44100));
  struct Case {
    const char* what;
    std::string file;
    // Empty when no length may be reported. Opus positions count at 48000 per second, so (480312 -
    // 312) / 48000 gives 10; the page of stream 9 is ignored, leaving 88200 / 44100 = 2. The day
    // limit is tested one second over, at 86401.
    std::optional<double> seconds;
  } cases[] = {
      {"a long Vorbis song", ogg_vorbis(44100, 44100ull * 125, 3'000'000), 125.0},
      {"a short one, whole in both ends", ogg_vorbis(48000, 24000), 0.5},
      {"Opus, less its pre-skip", ogg_page(0, 3, opus_header(312)) + ogg_page(480312, 3, "x"),
       10.0},
      // The last page is the end of the stream but has no position set: the one before counts.
      {"a last page without a position",
       vorbis + ogg_page(441000, 7, "a") + ogg_page(~uint64_t{0}, 7, "b"), 10.0},
      {"another stream's page after", vorbis + ogg_page(88200, 7, "a") + ogg_page(1, 9, "b"), 2.0},
      {"no Ogg at all", std::string(20000, 'x'), std::nullopt},
      {"Ogg but neither Vorbis nor Opus", ogg_page(0, 7, std::string(30, 'q')) + ogg_page(9, 7, ""),
       std::nullopt},
      {"the last page too far from the end",
       vorbis + ogg_page(441000, 7, "a") + std::string(SONG_TAIL_BYTES, 'x'), std::nullopt},
      {"a rate of zero", ogg_vorbis(0, 1000), std::nullopt},
      {"longer than a day", ogg_vorbis(8000, 8000ull * 86401), std::nullopt},
      {"cut inside the first page", vorbis.substr(0, 20), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = of_file(c.file);
    // Must be an ASSERT: on a mismatch it leaves the test before `*c.seconds` could be read while
    // empty, which also skips the remaining cases.
    ASSERT_EQ(got.has_value(), c.seconds.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.seconds);
    }
  }
}

}  // namespace
}  // namespace vxp
