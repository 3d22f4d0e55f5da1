// How long a map's song plays, from the ends of its Ogg file (Vorbis or Opus, as the game's
// songs are): the sample rate from the first page's stream header, the last page's granule
// position as the samples played. Only those two pieces of the file are needed, so a headset
// need not send the song. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vxp {

// How much of a song's start and end song_length needs.
inline constexpr size_t SONG_HEAD_BYTES = 64;
inline constexpr size_t SONG_TAIL_BYTES = 8192;

// Seconds, from the first SONG_HEAD_BYTES and the last SONG_TAIL_BYTES of the file (or all
// of it when shorter); nothing when the file is no Ogg Vorbis or Opus stream, its last page
// is not in `tail`, or the figures make no sense.
std::optional<double> song_length(std::string_view head, std::string_view tail);

}  // namespace vxp
