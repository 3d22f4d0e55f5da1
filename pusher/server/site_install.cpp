#include "server/site_install.h"

#include <cctype>
#include <system_error>

#include "archive/extract_fs.h"
#include "archive/map_hash.h"
#include "archive/map_name.h"
#include "base/text.h"
#include "library/headset_preflight.h"
#include "library/map_catalog.h"
#include "library/map_install.h"
#include "library/map_workspace.h"
#include "library/reply_codes.h"
#include "server/api_error.h"
#include "server/folder_id.h"
#include "server/push.h"
#include "server/site_downloads.h"
#include "server/spool_file.h"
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

SiteInstallRequest parse_site_install(const std::string& body) {
  const json doc = json::parse(body, nullptr, false);
  if (!doc.is_object()) throw ApiError(400, "bad_request", "the body is no JSON object");
  SiteInstallRequest r;
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const auto it = doc.find(name);
    if (it == doc.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ApiError(400, "bad_request", std::string(name) + " is no text");
    return it->get<std::string>();
  };
  if (const auto key = text("key")) {
    r.key = parse_key(*key);
    if (!r.key) throw ApiError(400, "bad_key");
  } else if (const auto hash = text("hash")) {
    r.hash = parse_hash(*hash);
    if (!r.hash) throw ApiError(400, "bad_key");
  } else {
    throw ApiError(400, "bad_key");
  }
  // The folder to replace is named by its id, as the maps routes name it.
  if (const auto id = text("replace")) {
    r.replace = folder_of_id(*id);
    if (!r.replace || r.replace->empty()) throw ApiError(400, "bad_name");
  }
  r.new_version = text("new_version");
  new_version_choice(r.new_version);
  return r;
}

json install_from_site(const SiteInstallPlace& at, const SiteInstallRequest& request) {
  const SiteMap map = request.key ? at.site.by_key(*request.key) : at.site.by_hash(*request.hash);
  const SiteVersion* version = chosen_version(map);
  if (!version) throw SiteError(SiteError::Kind::not_found, "map " + map.key + " has no version");

  // The headset is asked about while the map downloads (the preflight's destructor waits for
  // it, so it is declared first).
  HeadsetPreflight preflight(at.installs, at.bridge);
  std::unique_ptr<SpoolFile> spool;
  try {
    spool = std::make_unique<SpoolFile>(at.installs.options().temp_dir);
  } catch (const std::system_error& e) {
    if (is_disk_full(e)) throw ApiError(507, failure_code(MapFailure::host_full));
    throw;
  }
  preflight.start_early();
  {
    SiteDownloads::Entry listed(at.downloads, map.key);
    try {
      at.site.download(
          version->download_url, at.max_content_length,
          [&](const char* data, size_t size) { spool->write(data, size); },
          [&](uint64_t done, std::optional<uint64_t> total) { listed.set(done, total); });
    } catch (const std::system_error& e) {
      if (is_disk_full(e)) throw ApiError(507, failure_code(MapFailure::host_full));
      throw;
    }
  }
  const auto arrived = HeadsetPreflight::Clock::now();

  MapWorkspace work(
      at.installs.options().temp_dir,
      [&](const fs::path& as) {
        spool->save_as(as);
        spool.reset();
      },
      map.key + ".zip");
  spool.reset();  // also when the save failed
  preflight.ready_target(arrived);
  work.check_saved();
  const auto prepared = preflight.prepared();

  InstallChoices choices;
  choices.name = site_folder_name(map.key, map.song, map.mapper);
  const std::string expected = version->hash;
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
