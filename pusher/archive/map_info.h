// What a map's Info.dat says: the song's texts, its difficulties and the files it names, in
// the 2.x form (`_songName`, `_difficultyBeatmapSets`, ...) and the 4.x form (`song`, `audio`,
// `difficultyBeatmaps`, ...). Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vxp {

// Info.dat larger than this is not read: no real one comes near it.
inline constexpr size_t MAX_INFO_BYTES = 1 << 20;
// Longest text kept from Info.dat (title, names); longer ones are cut at a character boundary.
inline constexpr size_t MAX_INFO_TEXT = 256;
// An audio data file larger than this is not read for the BPM.
inline constexpr size_t MAX_AUDIO_DATA_BYTES = 1 << 20;

// Info.dat is not JSON, or not a JSON object.
class InfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Difficulty {
  std::string characteristic;
  std::string difficulty;
  bool operator==(const Difficulty&) const = default;
};

struct MapInfo {
  enum class Form { v2, v4, unknown };
  Form form = Form::unknown;
  std::string title, subtitle, artist, mapper;
  std::optional<double> bpm;
  // Seconds of the song: not from Info.dat but from the song file, filled in by whoever reads
  // that (song_length.h); nothing when unknown.
  std::optional<double> length;
  std::vector<Difficulty> difficulties;
  // Map-folder members named by Info.dat, each a safe relative path or empty when absent or
  // unsafe (absolute, "..", a backslash, control characters).
  std::string song_file;
  std::string cover_file;
  // 4.x: the audio data file (AudioData.dat, BPMInfo.dat), where the BPM is when `audio.bpm`
  // is not given.
  std::string audio_data_file;
  // The files the map's hash covers after Info.dat itself, in order.
  std::vector<std::string> hashed_files;
  // Names Info.dat gives for files it needs that are no safe member path: such a map is broken.
  std::vector<std::string> unsafe_names;
};

// Parses Info.dat. Throws InfoError when it is not a JSON object; a known form with fields
// missing or of the wrong type gives empty texts, never an exception.
MapInfo parse_info(std::string_view text);

// The BPM an audio data file gives: its first BPM region's beats over its span of samples, at
// the song's sample rate ("songFrequency" and "bpmData" {si, ei, sb, eb} in the 4.x form;
// "_songFrequency" and "_regions" in the 2.x BPMInfo.dat), rounded to a thousandth. Nothing
// for a file that is no such JSON, a field missing or of the wrong type, a span or a rate
// that is not above zero, or a result that is no finite tempo.
std::optional<double> audio_data_bpm(std::string_view text);

// A safe member path of a map folder ('/'-separated, relative, no "." or ".." component, no
// backslash or control character, at most 255 bytes), or nothing.
std::optional<std::string> map_member(std::string_view name);

// The files a game needs to load the map: the song and every difficulty file (and, in the
// 4.x form, every lightshow file), each once, in the order Info.dat names them.
std::vector<std::string> required_files(const MapInfo& info);

// Same song: title, artist and mapper equal.
bool same_song(const MapInfo& a, const MapInfo& b);

}  // namespace vxp
