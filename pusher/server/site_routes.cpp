/*
 * Answers the page's searches and its requests for covers and previews. A search checks its
 * parameters before the site is asked, tries the text as a map key, falls back to a text search,
 * and marks what is installed by comparing hashes. It also feeds each result's media URLs to the
 * SiteMediaCache, so that a cover asked for next usually needs no lookup of its map.
 */
#include "server/site_routes.h"

#include <cctype>
#include <set>

#include "base/text.h"
#include "library/map_catalog.h"
#include "server/api_error.h"

namespace vxp {

namespace {

using json = nlohmann::json;

json result_json(const SiteMap& m, bool installed) {
  const SiteVersion* v = chosen_version(m);
  return {{"key", m.key},           {"hash", v ? v->hash : ""},  {"name", m.name},
          {"song", m.song},         {"songSubName", m.song_sub}, {"songAuthor", m.song_author},
          {"mapper", m.mapper},     {"uploader", m.uploader},    {"bpm", m.bpm},
          {"duration", m.duration}, {"upvotes", m.upvotes},      {"downvotes", m.downvotes},
          {"score", m.score},       {"installed", installed}};
}

int page_of(const httplib::Request& req) {
  const std::string p = req.get_param_value("page");
  if (p.empty()) return 0;
  // Four digits at most keep std::stoi from throwing: "0042" gives 42, while "12345" and "-1" are
  // refused.
  if (p.size() > 4 || p.find_first_not_of("0123456789") != std::string::npos) {
    throw ApiError(400, "bad_request", "page is not a page number");
  }
  return std::stoi(p);
}

std::string sort_of(const httplib::Request& req) {
  const std::string s = req.get_param_value("sort");
  if (s.empty()) return "Relevance";
  // Compared exactly, so "latest" is refused.
  for (const char* known : {"Relevance", "Latest", "Rating", "Curated"}) {
    if (s == known) return s;
  }
  throw ApiError(400, "bad_request", "sort is one of Relevance, Latest, Rating, Curated");
}

}  // namespace

json site_search(MapSite& site, SiteMediaCache& media, const std::vector<InstalledMap>& known,
                 const httplib::Request& req) {
  const std::string q = req.get_param_value("q");
  if (q.size() > 200) throw ApiError(400, "bad_request", "the search text is too long");
  const int page = page_of(req);
  const std::string sort = sort_of(req);

  SearchPage found;
  found.page = page;
  const auto key = key_in_query(q);
  bool by_key = false;
  // A key names a single map, so it is tried on the first page only; page 1 of the same text goes
  // to the text search.
  if (key && page == 0) {
    try {
      found.maps.push_back(site.by_key(*key));
      by_key = true;
    } catch (const SiteError& e) {
      // Text that merely looks like a key may still be found as words, so not_found falls through
      // to the search. Other failures end the request.
      if (e.kind != SiteError::Kind::not_found) throw;
    }
  }
  if (!by_key) found = site.search(q, sort, page);

  std::set<std::string> hashes;
  for (const auto& m : known) {
    // An empty hash in the set would mark any version without a hash as installed.
    if (!m.hash.empty()) hashes.insert(ascii_lower(m.hash));
  }
  json maps = json::array();
  for (const auto& m : found.maps) {
    media.remember(m);
    bool installed = false;
    // Any version counts, not just the chosen one, so a map installed in an older version is
    // marked too. The site's hashes are compared as they stand and must be lower case to match.
    for (const auto& v : m.versions) installed = installed || hashes.count(v.hash) > 0;
    maps.push_back(result_json(m, installed));
  }
  return {{"maps", maps}, {"page", found.page}, {"more", found.more}};
}

void site_media(MapSite& site, SiteMediaCache& media, const std::string& raw_key,
                SiteMediaCache::Kind kind, httplib::Response& res) {
  const auto key = parse_key(raw_key);
  if (!key) throw ApiError(400, "bad_key");
  // Runs before the reply is touched, so a SiteError leaves res as it was.
  SiteMedia m = media.get(site, *key, kind);
  res.status = 200;
  res.set_header("Cache-Control", "max-age=3600");
  res.set_content(std::move(m.bytes), m.content_type);
}

}  // namespace vxp
