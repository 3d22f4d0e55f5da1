/*
 * Reads playlist files into Playlist values, extracts their cover image and writes playlists back
 * as JSON. parse_playlist and playlist_image both start with parse_object, which enforces the size
 * limit and the outer shape; the first lets PlaylistError through, the second turns it into no
 * image. Hashes go through map_hash_of, whose upper-case form the duplicate check relies on.
 */
#include "library/playlist_parse.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>

#include "archive/map_info.h"
#include "archive/map_name.h"
#include "base/base64.h"

namespace vxp {

namespace {

using json = nlohmann::json;

// True for an empty string, so callers test the length themselves.
bool is_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The string member `key` of `obj`, cut as map texts are; empty when absent or no string.
std::string text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return std::string(utf8_prefix(it->get_ref<const std::string&>(), MAX_INFO_TEXT));
}

// The entry's hash: its "hash", else the legacy "levelid" ("custom_level_<HASH>").
std::string song_hash(const json& song) {
  if (auto h = map_hash_of(text(song, "hash"))) return *h;
  const std::string level = text(song, "levelid");
  const std::string prefix = "custom_level_";
  // rfind from position 0 is a prefix test. What follows the 13 characters must be exactly 40 hex
  // digits, so a level id with anything after the hash yields none.
  if (level.rfind(prefix, 0) == 0) {
    if (auto h = map_hash_of(std::string_view(level).substr(prefix.size()))) return *h;
  }
  return {};
}

std::string song_key(const json& song) {
  std::string key = text(song, "key");
  // Keys are made lower case, unlike hashes: "1A2B" becomes "1a2b", while 11 digits or a "g" give
  // no key.
  if (key.empty() || key.size() > 10 || !is_hex(key)) return {};
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

PlaylistSong read_song(const json& song) {
  // An entry that is no object becomes an empty song, which is kept in the list and counted by
  // unknown().
  if (!song.is_object()) return {};
  return {song_hash(song), song_key(song), text(song, "songName"), text(song, "levelAuthorName")};
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

json parse_object(std::string_view text) {
  if (text.size() > MAX_PLAYLIST_BYTES) {
    throw PlaylistError("the playlist file is larger than 10 MiB");
  }
  // With exceptions off, bad JSON comes back as a discarded value, which the next line turns into
  // a PlaylistError.
  json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) throw PlaylistError("the playlist file is not valid JSON");
  if (!doc.is_object()) throw PlaylistError("the playlist file is not a JSON object");
  return doc;
}

}  // namespace

size_t Playlist::unknown() const {
  return static_cast<size_t>(std::count_if(songs.begin(), songs.end(),
                                           [](const PlaylistSong& s) { return s.hash.empty(); }));
}

std::optional<std::string> map_hash_of(std::string_view text) {
  if (text.size() != 40 || !is_hex(text)) return std::nullopt;
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::optional<PlaylistImage> decode_playlist_image(std::string_view field) {
  if (starts_with(field, "data:")) {
    const auto comma = field.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view head = field.substr(0, comma);
    // For "data:image/png;base64,iVBO" the head is all before the comma and must end in the 7
    // characters ";base64"; other encodings are refused. A field without "data:" is taken as plain
    // base64 throughout.
    if (head.size() < 7 || head.substr(head.size() - 7) != ";base64") return std::nullopt;
    field.remove_prefix(comma + 1);
  }
  if (field.empty()) return std::nullopt;
  auto bytes = decode_base64(std::string(field));
  if (!bytes) return std::nullopt;
  // The type is the bytes' own, whatever a data: URI claims.
  if (starts_with(*bytes, "\x89PNG\r\n\x1a\n"))
    return PlaylistImage{std::move(*bytes), "image/png"};
  if (starts_with(*bytes, "\xFF\xD8\xFF")) return PlaylistImage{std::move(*bytes), "image/jpeg"};
  return std::nullopt;
}

Playlist parse_playlist(std::string_view file) {
  const json doc = parse_object(file);
  auto songs = doc.find("songs");
  const bool titled = doc.contains("playlistTitle") && doc["playlistTitle"].is_string();
  // A missing song list is accepted if there is a title, and gives an empty playlist. A "songs"
  // that is present but no array is refused even with a title.
  if (songs == doc.end() ? !titled : !songs->is_array()) {
    throw PlaylistError("the file is not a playlist: it has no list of songs");
  }
  // Counts the raw entries, before duplicates are dropped.
  if (songs != doc.end() && songs->size() > MAX_PLAYLIST_SONGS) {
    throw PlaylistError("the playlist has more than 5,000 songs");
  }
  Playlist p;
  p.title = text(doc, "playlistTitle");
  p.author = text(doc, "playlistAuthor");
  if (auto custom = doc.find("customData"); custom != doc.end() && custom->is_object()) {
    if (auto it = custom->find("syncURL"); it != custom->end() && it->is_string()) {
      p.sync_url = std::string(utf8_prefix(it->get_ref<const std::string&>(), 2048));
    }
  }
  if (auto image = doc.find("image"); image != doc.end() && image->is_string()) {
    // Decoded in full only to learn whether it is a usable PNG or JPEG; the bytes are not kept,
    // and playlist_image decodes them again.
    p.has_image = decode_playlist_image(image->get_ref<const std::string&>()).has_value();
  }
  if (songs == doc.end()) return p;
  std::set<std::string> seen;
  for (const auto& entry : *songs) {
    PlaylistSong song = read_song(entry);
    // The first entry with a hash wins, and letter case makes no difference as song_hash returns
    // upper case. Songs without a hash cannot be compared, so all of them stay.
    if (!song.hash.empty() && !seen.insert(song.hash).second) continue;
    p.songs.push_back(std::move(song));
  }
  return p;
}

std::optional<PlaylistImage> playlist_image(std::string_view file) {
  try {
    const json doc = parse_object(file);
    auto image = doc.find("image");
    if (image == doc.end() || !image->is_string()) return std::nullopt;
    return decode_playlist_image(image->get_ref<const std::string&>());
  } catch (const PlaylistError&) {
    return std::nullopt;
  }
}

std::string playlist_file_text(const std::string& title, const std::string& author,
                               const std::vector<PlaylistSong>& songs) {
  json list = json::array();
  for (const auto& s : songs) {
    // The hash is written even when empty; the other members are left out when they have no text.
    json entry{{"hash", s.hash}};
    if (!s.key.empty()) entry["key"] = s.key;
    if (!s.name.empty()) entry["songName"] = s.name;
    if (!s.mapper.empty()) entry["levelAuthorName"] = s.mapper;
    list.push_back(std::move(entry));
  }
  json doc{{"playlistTitle", title}, {"playlistAuthor", author}, {"songs", list}};
  // Non-ASCII text is written as it is, not escaped. Invalid UTF-8 becomes the replacement
  // character, where the default handler would throw.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace vxp
