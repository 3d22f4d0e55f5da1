// A map as the map site describes it, read from its JSON, and the checks of the keys and
// hashes that name one. Plain values and pure functions; safe from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxp {

// A reply that is not the JSON the site sends.
class SiteFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SiteVersion {
  std::string hash;  // 40 hex digits, lower case
  std::string state;
  std::string created_at;  // ISO 8601 as the site writes it; compares in time order
  std::string download_url, cover_url, preview_url;
};

struct SiteMap {
  std::string key;  // lower-case hex
  std::string name, song, song_sub, song_author, mapper, uploader;
  double bpm = 0;
  int64_t duration = 0;  // seconds
  int64_t upvotes = 0, downvotes = 0;
  double score = 0;
  std::vector<SiteVersion> versions;
};

// Reads one map object. Throws SiteFormatError when it lacks the id, or a field has a type
// the site never sends; missing texts and numbers read as empty and zero.
SiteMap parse_site_map(const nlohmann::json& doc);

// The version to install: the published one, else the newest by creation time; null when
// the map has none.
const SiteVersion* chosen_version(const SiteMap& map);

// A map key as written by the user or a link (hex, any letter case, at most 8 digits), in
// lower case; nothing when it is not one.
std::optional<std::string> parse_key(const std::string& text);
// A map hash (40 hex digits, any letter case) in lower case; nothing when it is not one.
std::optional<std::string> parse_hash(const std::string& text);
// The key named by a search text that is the site's map address (https://beatsaver.com/maps/
// <key>, a trailing '/' allowed) or a key with a digit in it; nothing otherwise.
std::optional<std::string> key_in_query(const std::string& text);

}  // namespace vxp
