#include "site/site_map.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "base/text.h"

namespace vxp {

namespace {

using json = nlohmann::json;

const json& field(const json& doc, const char* name) {
  static const json none;
  if (!doc.is_object()) return none;
  const auto it = doc.find(name);
  return it == doc.end() ? none : *it;
}

std::string text(const json& doc, const char* name) {
  const json& v = field(doc, name);
  if (v.is_null()) return {};
  if (!v.is_string()) throw SiteFormatError(std::string(name) + " is not a string");
  return v.get<std::string>();
}

double number(const json& doc, const char* name) {
  const json& v = field(doc, name);
  if (v.is_null()) return 0;
  if (!v.is_number()) throw SiteFormatError(std::string(name) + " is not a number");
  return v.get<double>();
}

int64_t integer(const json& doc, const char* name) {
  const json& v = field(doc, name);
  if (v.is_null()) return 0;
  if (!v.is_number()) throw SiteFormatError(std::string(name) + " is not a number");
  return v.is_number_integer() ? v.get<int64_t>() : static_cast<int64_t>(v.get<double>());
}

const json& object(const json& doc, const char* name) {
  const json& v = field(doc, name);
  if (!v.is_null() && !v.is_object()) throw SiteFormatError(std::string(name) + " is no object");
  return v;
}

std::optional<std::string> hex_of(const std::string& text, size_t min, size_t max) {
  if (text.size() < min || text.size() > max) return std::nullopt;
  std::string out;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

SiteVersion parse_version(const json& v) {
  if (!v.is_object()) throw SiteFormatError("a version is no object");
  SiteVersion out;
  const auto hash = parse_hash(text(v, "hash"));
  if (!hash) throw SiteFormatError("a version has no hash");
  out.hash = *hash;
  out.state = text(v, "state");
  out.created_at = text(v, "createdAt");
  out.download_url = text(v, "downloadURL");
  out.cover_url = text(v, "coverURL");
  out.preview_url = text(v, "previewURL");
  return out;
}

}  // namespace

SiteMap parse_site_map(const json& doc) {
  if (!doc.is_object()) throw SiteFormatError("a map is no object");
  SiteMap m;
  const auto key = parse_key(text(doc, "id"));
  if (!key) throw SiteFormatError("a map has no key");
  m.key = *key;
  m.name = text(doc, "name");
  m.uploader = text(object(doc, "uploader"), "name");
  const json& meta = object(doc, "metadata");
  m.song = text(meta, "songName");
  m.song_sub = text(meta, "songSubName");
  m.song_author = text(meta, "songAuthorName");
  m.mapper = text(meta, "levelAuthorName");
  m.bpm = number(meta, "bpm");
  m.duration = integer(meta, "duration");
  const json& stats = object(doc, "stats");
  m.upvotes = integer(stats, "upvotes");
  m.downvotes = integer(stats, "downvotes");
  m.score = number(stats, "score");
  const json& versions = field(doc, "versions");
  if (!versions.is_null() && !versions.is_array()) throw SiteFormatError("versions is no list");
  for (const json& v : versions.is_array() ? versions : json::array()) {
    m.versions.push_back(parse_version(v));
  }
  return m;
}

const SiteVersion* chosen_version(const SiteMap& map) {
  const SiteVersion* newest = nullptr;
  for (const auto& v : map.versions) {
    if (v.state == "Published") return &v;
    if (!newest || v.created_at > newest->created_at) newest = &v;
  }
  return newest;
}

std::optional<std::string> parse_key(const std::string& text) {
  return hex_of(text, 1, 8);
}

std::optional<std::string> parse_hash(const std::string& text) {
  return hex_of(text, 40, 40);
}

std::optional<std::string> key_in_query(const std::string& raw) {
  std::string q = trim(raw);
  if (!q.empty() && q.back() == '/') q.pop_back();
  for (const char* prefix : {"https://beatsaver.com/maps/", "http://beatsaver.com/maps/",
                             "https://www.beatsaver.com/maps/", "beatsaver.com/maps/"}) {
    const std::string p = prefix;
    if (q.size() > p.size() && same_ignoring_case(q.substr(0, p.size()), p)) {
      return parse_key(q.substr(p.size()));
    }
  }
  // A word such as "face" is hex too: a bare key counts only with a digit in it (the site's
  // search names a key it recognises anyway, as its reply's "redirect").
  if (q.find_first_of("0123456789") == std::string::npos) return std::nullopt;
  return parse_key(q);
}

}  // namespace vxp
