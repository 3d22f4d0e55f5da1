#include "server/site_install.h"

#include <cctype>

#include "archive/map_hash.h"
#include "archive/map_name.h"
#include "base/folder_id.h"
#include "base/text.h"
#include "library/headset_preflight.h"
#include "library/map_catalog.h"
#include "library/map_install.h"
#include "library/map_workspace.h"
#include "library/reply_codes.h"
#include "server/api_error.h"
#include "server/push.h"
#include "site/map_site.h"

namespace vxp {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The map in `folder` is the version the site named: its hash as the library computes it,
// or, for a 4.x map, with its audio data file hashed too (the site's reading of the rule).
void check_download(const fs::path& folder, const MapInfo& info, const std::string& hash,
                    const std::string& expected) {
  if (ascii_lower(hash) == expected) return;
  if (info.form == MapInfo::Form::v4 && !info.audio_data_file.empty()) {
    MapInfo with_audio = info;
    with_audio.hashed_files.insert(with_audio.hashed_files.begin(), info.audio_data_file);
    if (const auto info_file = find_member(folder, "Info.dat");
        info_file && ascii_lower(map_hash(folder, *info_file, with_audio)) == expected) {
      return;
    }
  }
  throw ApiError(
      422, "site_bad_download",
      "the downloaded map's hash is " + ascii_lower(hash) + ", the site names " + expected);
}

// The folder to replace holds a version of the same map: its hash is one the site knows as
// that map's.
void check_same_map(MapSite& site, const InstalledMap& old, const std::string& key) {
  if (old.broken || old.hash.empty()) {
    throw ApiError(409, "not_same_map", old.folder + " holds no readable map");
  }
  std::optional<SiteMap> known;
  try {
    known = site.by_hash(ascii_lower(old.hash));
  } catch (const SiteError& e) {
    if (e.kind != SiteError::Kind::not_found) throw;
  }
  if (!known || known->key != key) {
    throw ApiError(409, "not_same_map", old.folder + " holds another map");
  }
}

}  // namespace

std::string site_folder_name(const std::string& key, const std::string& song,
                             const std::string& mapper) {
  return clean_name(key + " (" + song + " - " + mapper + ")");
}

namespace {

// {"key"} or {"hash"} of `doc`, checked.
// A member that is text, or none when absent or null; ApiError 400 "bad_request" otherwise.
std::optional<std::string> text_field(const json& doc, const char* name) {
  const auto it = doc.find(name);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ApiError(400, "bad_request", std::string(name) + " is no text");
  return it->get<std::string>();
}

SiteMapId map_id(const json& doc) {
  const auto text = [&](const char* name) { return text_field(doc, name); };
  SiteMapId id;
  if (const auto key = text("key")) {
    id.key = parse_key(*key);
    if (!id.key) throw ApiError(400, "bad_key");
  } else if (const auto hash = text("hash")) {
    id.hash = parse_hash(*hash);
    if (!id.hash) throw ApiError(400, "bad_key");
  } else {
    throw ApiError(400, "bad_key");
  }
  return id;
}

}  // namespace

SiteInstallRequest parse_site_install(const std::string& body) {
  const json doc = json::parse(body, nullptr, false);
  if (!doc.is_object()) throw ApiError(400, "bad_request", "the body is no JSON object");
  SiteInstallRequest r;
  r.map = map_id(doc);
  const auto text = [&](const char* name) { return text_field(doc, name); };
  // The folder to replace is named by its id, as the maps routes name it.
  if (const auto id = text("replace")) {
    r.replace = folder_of_id(*id);
    if (!r.replace || r.replace->empty()) throw ApiError(400, "bad_name");
  }
  r.new_version = text("new_version");
  new_version_choice(r.new_version);
  if (const auto it = doc.find("next"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) throw ApiError(400, "bad_request", "next is no JSON object");
    r.next = map_id(*it);
  }
  return r;
}

json install_from_site(const SiteInstallPlace& at, const SiteInstallRequest& request,
                       const InstallJobs::Entry& job) {
  const SiteFetchPlace from{at.site, at.downloads, at.installs.options().temp_dir,
                            at.max_content_length};
  // The headset is asked about while the map downloads (the preflight's destructor waits for
  // it, so it is declared first); a map fetched ahead has arrived already.
  HeadsetPreflight preflight(at.installs, at.bridge);
  // The next map downloads and unpacks while this one has the headset (it touches only the
  // host), once this one's download has ended, however it ended.
  const auto fetch_next = [&] {
    if (!request.next || request.next->text() == request.map.text()) return;
    at.ahead.start(*request.next,
                   [from, next = *request.next] { return fetch_site_map(from, next); });
  };
  std::optional<FetchedMap> fetched;
  try {
    fetched = at.ahead.take(request.map);
    if (!fetched)
      fetched = fetch_site_map(
          from, request.map, [&] { preflight.start_early(); }, &job);
  } catch (...) {
    fetch_next();
    throw;
  }
  fetch_next();
  const SiteMap& map = fetched->map;
  MapWorkspace& work = *fetched->work;
  preflight.ready_target(fetched->arrived);
  work.check_saved();
  job.check();
  const auto prepared = preflight.prepared();

  InstallChoices choices;
  choices.job = &job;
  choices.name = site_folder_name(map.key, map.song, map.mapper);
  const std::string expected = fetched->version.hash;
  choices.check = [&](const fs::path& folder, const UploadedMap& uploaded) {
    check_download(folder, uploaded.info, uploaded.hash, expected);
  };
  choices.replace = request.replace;
  choices.check_replace = [&](const InstalledMap& old) { check_same_map(at.site, old, map.key); };
  choices.new_version = new_version_choice(request.new_version);
  choices.first_map_only = true;
  json body = install_reply(finish_install(at.installs, at.bridge, *prepared, work, choices));
  body["key"] = map.key;
  return body;
}

}  // namespace vxp
