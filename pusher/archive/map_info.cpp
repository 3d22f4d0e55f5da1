#include "archive/map_info.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "archive/map_name.h"

namespace vxp {

namespace {

using json = nlohmann::json;

// At most `max` bytes, never splitting a UTF-8 sequence.
std::string cut(const std::string& s, size_t max = MAX_INFO_TEXT) {
  return std::string(utf8_prefix(s, max));
}

const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string text(const json& obj, const char* key) {
  const json* v = member(obj, key);
  return v && v->is_string() ? cut(v->get<std::string>()) : std::string();
}

std::optional<double> number(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

const json& array(const json& obj, const char* key) {
  static const json empty = json::array();
  const json* v = member(obj, key);
  return v && v->is_array() ? *v : empty;
}

// A file name field: the safe member path, or empty; an unsafe one is remembered when the
// game needs that file.
std::string file_field(const json& obj, const char* key, MapInfo* needs) {
  const json* v = member(obj, key);
  if (!v || !v->is_string()) return {};
  const std::string raw = v->get<std::string>();
  if (raw.empty()) return {};
  if (auto safe = map_member(raw)) return *safe;
  if (needs) needs->unsafe_names.push_back(cut(raw, 64));
  return {};
}

void parse_v2(const json& doc, MapInfo& info) {
  info.title = text(doc, "_songName");
  info.subtitle = text(doc, "_songSubName");
  info.artist = text(doc, "_songAuthorName");
  info.mapper = text(doc, "_levelAuthorName");
  info.bpm = number(doc, "_beatsPerMinute");
  info.song_file = file_field(doc, "_songFilename", &info);
  info.cover_file = file_field(doc, "_coverImageFilename", nullptr);
  for (const json& set : array(doc, "_difficultyBeatmapSets")) {
    const std::string characteristic = text(set, "_beatmapCharacteristicName");
    for (const json& level : array(set, "_difficultyBeatmaps")) {
      if (!level.is_object()) continue;
      info.difficulties.push_back({characteristic, text(level, "_difficulty")});
      if (auto f = file_field(level, "_beatmapFilename", &info); !f.empty()) {
        info.hashed_files.push_back(f);
      }
    }
  }
}

void parse_v4(const json& doc, MapInfo& info) {
  static const json none = json::object();
  const json* song = member(doc, "song");
  const json* audio = member(doc, "audio");
  info.title = text(song ? *song : none, "title");
  info.subtitle = text(song ? *song : none, "subTitle");
  info.artist = text(song ? *song : none, "author");
  info.bpm = number(audio ? *audio : none, "bpm");
  info.song_file = file_field(audio ? *audio : none, "songFilename", &info);
  info.cover_file = file_field(doc, "coverImageFilename", nullptr);
  info.audio_data_file = file_field(audio ? *audio : none, "audioDataFilename", nullptr);
  std::vector<std::string> mappers;
  for (const json& level : array(doc, "difficultyBeatmaps")) {
    if (!level.is_object()) continue;
    info.difficulties.push_back({text(level, "characteristic"), text(level, "difficulty")});
    const json* authors = member(level, "beatmapAuthors");
    for (const json& m : array(authors ? *authors : none, "mappers")) {
      if (!m.is_string()) continue;
      std::string name = cut(m.get<std::string>());
      if (!name.empty() && std::find(mappers.begin(), mappers.end(), name) == mappers.end()) {
        mappers.push_back(name);
      }
    }
    for (const char* key : {"beatmapDataFilename", "lightshowDataFilename"}) {
      if (auto f = file_field(level, key, &info); !f.empty()) info.hashed_files.push_back(f);
    }
  }
  for (const auto& m : mappers) info.mapper += (info.mapper.empty() ? "" : ", ") + m;
  info.mapper = cut(info.mapper);
}

}  // namespace

std::optional<std::string> map_member(std::string_view name) {
  if (name.empty() || name.size() > 255) return std::nullopt;
  if (name.front() == '/') return std::nullopt;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == 0x7f) return std::nullopt;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    start = slash + 1;
  }
  return std::string(name);
}

std::optional<double> audio_data_bpm(std::string_view text) {
  const json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const bool v4 = member(doc, "bpmData") != nullptr;
  const json& regions = array(doc, v4 ? "bpmData" : "_regions");
  const auto rate = number(doc, v4 ? "songFrequency" : "_songFrequency");
  if (regions.empty() || !rate) return std::nullopt;
  const json& first = regions.front();
  const auto start = number(first, v4 ? "si" : "_startSampleIndex");
  const auto end = number(first, v4 ? "ei" : "_endSampleIndex");
  const auto start_beat = number(first, v4 ? "sb" : "_startBeat");
  const auto end_beat = number(first, v4 ? "eb" : "_endBeat");
  if (!start || !end || !start_beat || !end_beat) return std::nullopt;
  const double samples = *end - *start;
  const double beats = *end_beat - *start_beat;
  if (!(*rate > 0) || !(samples > 0) || !(beats > 0)) return std::nullopt;
  // Beats per second of audio, per minute; sample indices are whole, so the last digits of a
  // plain tempo are noise.
  const double bpm = std::round(beats / samples * *rate * 60 * 1000) / 1000;
  if (!std::isfinite(bpm) || bpm <= 0) return std::nullopt;
  return bpm;
}

MapInfo parse_info(std::string_view text) {
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw InfoError("Info.dat is not a JSON object");
  MapInfo info;
  const json* v2 = member(doc, "_version");
  const json* v4 = member(doc, "version");
  auto major = [](const json* v) {
    return v && v->is_string() ? v->get<std::string>().substr(0, 2) : std::string();
  };
  if (major(v2) == "2." || (!v2 && !v4 && member(doc, "_songName"))) {
    info.form = MapInfo::Form::v2;
    parse_v2(doc, info);
  } else if (major(v4) == "4.") {
    info.form = MapInfo::Form::v4;
    parse_v4(doc, info);
  }
  return info;
}

std::vector<std::string> required_files(const MapInfo& info) {
  std::vector<std::string> out;
  auto add = [&](const std::string& f) {
    if (!f.empty() && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  };
  add(info.song_file);
  for (const auto& f : info.hashed_files) add(f);
  return out;
}

bool same_song(const MapInfo& a, const MapInfo& b) {
  return a.title == b.title && a.artist == b.artist && a.mapper == b.mapper;
}

}  // namespace vxp
