/*
 * Turns a map listing into JSON Lines text and back, and keeps one such file per device and
 * headset folder. save writes the text through the store and then thins out the folder; load hands
 * the file to read_catalog_text, where one bad line drops the whole file. The writing and reading
 * helpers come in pairs that must agree on the keys and on which fields are folder ids. A reading
 * helper throws on a field it cannot take, and read_catalog_text turns that into no catalog.
 */
#include "library/catalog_file.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/folder_id.h"
#include "base/sha1.h"

namespace vxp {

namespace {

using json = nlohmann::json;

constexpr const char* KIND = "vexmoor-push maps";

// Names hold any bytes; the file holds them as folder ids, which are UTF-8.
std::string name_from(const json& j) {
  // Throws for text that is no folder id; read_catalog_text catches it and gives up the file.
  auto name = folder_of_id(j.get<std::string>());
  if (!name) throw std::invalid_argument("a name that is no id");
  return *name;
}

json names_json(const std::vector<std::string>& names) {
  json out = json::array();
  for (const auto& n : names) out.push_back(folder_id(n));
  return out;
}

std::vector<std::string> names_from(const json& j) {
  std::vector<std::string> out;
  for (const auto& n : j) out.push_back(name_from(n));
  return out;
}

const char* form_name(MapInfo::Form f) {
  switch (f) {
    case MapInfo::Form::v2:
      return "2";
    case MapInfo::Form::v4:
      return "4";
    default:
      return "";
  }
}

MapInfo::Form form_from(const std::string& s) {
  if (s == "2") return MapInfo::Form::v2;
  if (s == "4") return MapInfo::Form::v4;
  return MapInfo::Form::unknown;
}

// A missing bpm or length is written as null, so that 0 stays a value of its own.
json info_json(const MapInfo& i) {
  json difficulties = json::array();
  for (const auto& d : i.difficulties) difficulties.push_back({d.characteristic, d.difficulty});
  return {{"form", form_name(i.form)},
          {"title", i.title},
          {"subtitle", i.subtitle},
          {"artist", i.artist},
          {"mapper", i.mapper},
          {"bpm", i.bpm ? json(*i.bpm) : json(nullptr)},
          {"length", i.length ? json(*i.length) : json(nullptr)},
          {"difficulties", difficulties},
          {"song_file", folder_id(i.song_file)},
          {"cover_file", folder_id(i.cover_file)},
          {"audio_data_file", folder_id(i.audio_data_file)},
          {"hashed_files", names_json(i.hashed_files)},
          {"unsafe_names", names_json(i.unsafe_names)}};
}

// at() throws for a missing key, so a field added later needs the find() used for length if files
// without it are to stay readable.
MapInfo info_from(const json& j) {
  MapInfo i;
  i.form = form_from(j.at("form").get<std::string>());
  i.title = j.at("title").get<std::string>();
  i.subtitle = j.at("subtitle").get<std::string>();
  i.artist = j.at("artist").get<std::string>();
  i.mapper = j.at("mapper").get<std::string>();
  if (!j.at("bpm").is_null()) i.bpm = j.at("bpm").get<double>();
  // (Files of an older version have no length.)
  if (const auto l = j.find("length"); l != j.end() && !l->is_null()) i.length = l->get<double>();
  for (const auto& d : j.at("difficulties")) {
    i.difficulties.push_back({d.at(0).get<std::string>(), d.at(1).get<std::string>()});
  }
  i.song_file = name_from(j.at("song_file"));
  i.cover_file = name_from(j.at("cover_file"));
  i.audio_data_file = name_from(j.at("audio_data_file"));
  i.hashed_files = names_from(j.at("hashed_files"));
  i.unsafe_names = names_from(j.at("unsafe_names"));
  return i;
}

json map_json(const InstalledMap& m) {
  json files = json::array();
  for (const auto& [name, size] : m.files) files.push_back({folder_id(name), size});
  return {{"folder", folder_id(m.folder)},
          {"broken", m.broken},
          {"problem", m.problem},
          {"info", info_json(m.info)},
          {"hash", m.hash},
          {"bytes", m.bytes},
          {"modified", m.modified},
          {"cover", folder_id(m.cover)},
          {"cover_bytes", m.cover_bytes},
          {"signature", folder_id(m.signature)},
          {"files", files}};
}

InstalledMap map_from(const json& j) {
  InstalledMap m;
  m.folder = name_from(j.at("folder"));
  m.broken = j.at("broken").get<bool>();
  m.problem = j.at("problem").get<std::string>();
  m.info = info_from(j.at("info"));
  m.hash = j.at("hash").get<std::string>();
  m.bytes = j.at("bytes").get<uint64_t>();
  m.modified = j.at("modified").get<int64_t>();
  m.cover = name_from(j.at("cover"));
  m.cover_bytes = j.at("cover_bytes").get<uint64_t>();
  m.signature = name_from(j.at("signature"));
  for (const auto& f : j.at("files"))
    m.files.emplace_back(name_from(f.at(0)), f.at(1).get<uint64_t>());
  sort_file_sizes(m.files);
  return m;
}

// Used both to write the first line and to compare it as a whole, so a change to any of these
// fields makes files written before it unusable.
json head_json(const std::string& serial, const std::string& target) {
  return {{"catalog", KIND},
          {"version", CATALOG_VERSION},
          {"serial", folder_id(serial)},
          {"target", folder_id(target)}};
}

// Texts from Info.dat are UTF-8 already; anything else would be replaced, never thrown.
std::string line_of(const json& j) {
  // Indent -1 keeps the object on one line, and line ends inside strings are escaped, so the one
  // added here is the only raw one; read_catalog_text splits on it.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string catalog_text(const std::string& serial, const std::string& target,
                         const MapsByFolder& maps, size_t max_maps) {
  std::string text = line_of(head_json(serial, target));
  size_t written = 0;
  for (const auto& [name, m] : maps) {
    // With max_maps = 2, written is 0 and 1 for the two maps kept, and the third map ends the
    // loop.
    if (written++ == max_maps) break;
    text += line_of(map_json(*m));
  }
  return text;
}

std::optional<MapsByFolder> read_catalog_text(std::string_view text, const std::string& serial,
                                              const std::string& target) {
  MapsByFolder maps;
  bool head = true;
  for (size_t from = 0; from < text.size();) {
    const size_t end = text.find('\n', from);
    // The last line ends with a line end: a file cut short is no catalog.
    if (end == std::string_view::npos) return std::nullopt;
    const json j = json::parse(text.substr(from, end - from), nullptr, false);
    from = end + 1;
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    try {
      if (head) {
        if (j != head_json(serial, target)) return std::nullopt;
        head = false;
        continue;
      }
      // Checked before the line is added, so a file of exactly MAX_CATALOG_MAPS maps passes and
      // one map line more drops it.
      if (maps.size() == MAX_CATALOG_MAPS) return std::nullopt;
      auto m = std::make_shared<InstalledMap>(map_from(j));
      // The key is copied while m still holds the map; after the move below m is null.
      const std::string name = m->folder;
      maps.emplace(name, std::move(m));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // An empty text has no head and is no catalog, while a head alone gives a catalog without maps.
  if (head) return std::nullopt;
  return maps;
}

CatalogFile::CatalogFile(std::filesystem::path folder, FileStore& store)
    : folder_(std::move(folder)), store_(store) {}

std::filesystem::path CatalogFile::file_of(const std::string& serial,
                                           const std::string& target) const {
  Sha1 h;
  h.add(serial);
  // The zero byte keeps the two texts apart: serial "ab" with target "c" would otherwise hash like
  // serial "a" with target "bc".
  h.add(std::string(1, '\0'));
  h.add(target);
  // 20 hex digits are 80 bits of the hash. Should two places still share a name, the head does not
  // match and the file is ignored.
  return folder_ / ("maps-" + h.hex().substr(0, 20) + ".jsonl");
}

MapsByFolder CatalogFile::load(const std::string& serial, const std::string& target) {
  if (folder_.empty()) return {};
  const auto text = store_.read(file_of(serial, target), MAX_CATALOG_BYTES);
  if (!text) return {};
  // A rejected file gives the same empty result as a missing one, so the caller needs no case for
  // damage.
  return read_catalog_text(*text, serial, target).value_or(MapsByFolder{});
}

bool CatalogFile::save(const std::string& serial, const std::string& target,
                       const MapsByFolder& maps) {
  if (folder_.empty() || !store_.make_folder(folder_)) return false;
  try {
    // Not waited for on the disk: a file that a crash cut short is ignored, and a listing that
    // waited for the disk would make every install wait too.
    write_whole(store_, file_of(serial, target), catalog_text(serial, target, maps), Sync::none);
  } catch (const std::system_error&) {
    // Returns before the cleanup, so a failed write removes none of the kept files.
    return false;
  }
  // Bounded: the places not listed for longest go first.
  auto files = store_.files_by_age(folder_);
  // Adding to i, not subtracting from size(), avoids wrapping below zero when there are fewer than
  // 16 files; with 18, files 0 and 1 go.
  for (size_t i = 0; i + MAX_CATALOG_FILES < files.size(); ++i) store_.remove(files[i]);
  return true;
}

}  // namespace vxp
