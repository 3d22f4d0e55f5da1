// A playlist file (.bplist or .json: plain JSON) as this program reads it: its texts, its
// image and its songs, with the limits every playlist is held to; and the text of a playlist
// file this program writes. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vxp {

// A playlist file larger than this is not read.
inline constexpr size_t MAX_PLAYLIST_BYTES = 10 << 20;
// A playlist with more song entries than this is not read.
inline constexpr size_t MAX_PLAYLIST_SONGS = 5000;

// The file is no playlist (not JSON, not an object, no songs list), or over a limit. The
// message says which, in words for the user.
class PlaylistError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PlaylistSong {
  // Upper-case hex SHA-1, as the map catalog spells a map's hash; empty for an entry without
  // a valid hash (an "unknown" entry, kept in its place).
  std::string hash;
  std::string key;  // the map site's key in lower-case hex; empty when not given or not one
  std::string name;
  std::string mapper;
};

struct PlaylistImage {
  std::string bytes;
  std::string content_type;  // "image/png" or "image/jpeg", by the bytes
};

struct Playlist {
  std::string title, author, sync_url;
  bool has_image = false;  // a PNG or JPEG image (see playlist_image)
  // In file order; a hash seen before is left out, so each map appears once.
  std::vector<PlaylistSong> songs;
  size_t unknown() const;  // entries without a valid hash
};

// Reads a playlist file. Texts are cut as map texts are; an image that is no PNG or JPEG
// counts as none. Throws PlaylistError.
Playlist parse_playlist(std::string_view text);

// The image of a playlist file's "image" field: bare base64 or a data: URI of base64, whose
// bytes are a PNG or a JPEG; nothing otherwise.
std::optional<PlaylistImage> decode_playlist_image(std::string_view field);

// The image of a playlist file; nothing when the file is no playlist or has no image.
std::optional<PlaylistImage> playlist_image(std::string_view text);

// The upper-case form of `text` when it is 40 hex digits; nothing otherwise.
std::optional<std::string> map_hash_of(std::string_view text);

// The text of a new playlist file with these texts and songs (no image).
std::string playlist_file_text(const std::string& title, const std::string& author,
                               const std::vector<PlaylistSong>& songs);

}  // namespace vxp
