#include "library/backup_restore.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "archive/map_error.h"
#include "archive/map_name.h"
#include "archive/zip_members.h"
#include "archive/zip_writer.h"
#include "base/folder_id.h"
#include "headset/playlist_folder.h"
#include "library/backup_writer.h"
#include "library/install_failure.h"
#include "library/map_install.h"
#include "library/playlist_parse.h"

namespace vxp {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr size_t MAX_MANIFEST = 4 << 20;

struct BackedUpMap {
  std::string folder;
  std::vector<std::pair<size_t, std::string>> members;  // index, path inside the map
  uint64_t bytes = 0;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// The maps of the backup in the order of their first member. A folder that is empty, "." or
// ".." is no map folder; the paths inside one are left to the unpacker's rules.
std::vector<BackedUpMap> maps_of(const ZipMembers& z) {
  std::vector<BackedUpMap> maps;
  std::map<std::string, size_t> at;
  const std::string prefix = MAPS_PREFIX;
  for (size_t i = 0; i < z.count(); ++i) {
    const std::string& name = z.name(i);
    if (name.rfind(prefix, 0) != 0) continue;
    const size_t slash = name.find('/', prefix.size());
    if (slash == std::string::npos || slash + 1 == name.size()) continue;
    const std::string folder = name.substr(prefix.size(), slash - prefix.size());
    if (folder.empty() || folder == "." || folder == "..") continue;
    auto [it, fresh] = at.emplace(folder, maps.size());
    if (fresh) maps.push_back({folder, {}, 0});
    maps[it->second].members.emplace_back(i, name.substr(slash + 1));
    maps[it->second].bytes += z.size(i);
  }
  return maps;
}

// The manifest's hash of each folder; nothing for a backup without a manifest we can read.
std::map<std::string, std::string> manifest_hashes(ZipMembers& z) {
  std::map<std::string, std::string> hashes;
  std::optional<std::string> text;
  try {
    text = z.read(MANIFEST_MEMBER, MAX_MANIFEST);
  } catch (const MapError&) {
  }
  if (!text) return hashes;
  const json manifest = json::parse(*text, nullptr, false);
  if (!manifest.is_object() || !manifest.value("maps", json()).is_array()) return hashes;
  for (const auto& m : manifest["maps"]) {
    if (!m.is_object() || !m.value("folder", json()).is_string()) continue;
    const auto folder = folder_of_id(m["folder"].get<std::string>());
    const auto hash = m.value("hash", json()).is_string()
                          ? map_hash_of(m["hash"].get<std::string>())
                          : std::nullopt;
    if (folder && hash) hashes[*folder] = *hash;
  }
  return hashes;
}

RestoredMap install_one(InstallContext& context, const HeadsetBridge& bridge, ZipMembers& z,
                        const BackedUpMap& m, const std::string& hash) {
  RestoredMap r{m.folder, hash, "installed", {}, {}, {}};
  InstallChoices choices;
  choices.name = clean_name(m.folder);
  choices.first_map_only = true;           // a backed-up folder is one map
  choices.new_version = NewVersion::keep;  // what the headset has stays; the backup's goes beside
  try {
    const std::vector<MapOutcome> done = install_map_file(
        context, bridge, choices.name.value_or("map") + ".zip",
        [&](const fs::path& as) { z.copy_to(as, m.members); }, choices);
    if (done.empty() || !done.front().installed) {
      const InstallFailure failure =
          done.empty() ? InstallFailure(400, "no_info") : *done.front().failure;
      throw failure;
    }
    r.name = done.front().installed->name;
    if (done.front().installed->already_installed) r.outcome = "already_installed";
  } catch (const InstallFailure& e) {
    r.outcome = "failed";
    r.error_code = e.code;
    r.error = e.text.value_or("");
  } catch (const MapError& e) {
    r.outcome = "failed";
    r.error_code = "bad_zip";
    r.error = e.what();
  } catch (const ZipWriteError& e) {
    r.outcome = "failed";
    r.error_code = e.full ? "host_full" : "restore_failed";
    r.error = e.what();
  }
  return r;
}

// Writes back the backup's playlist files that the folder lacks (by name, in any letter case).
void restore_playlists(InstallContext& context, const HeadsetBridge& bridge, ZipMembers& z,
                       RestoreDone& done) {
  const HeadsetPlaylists shelf(bridge, context.options().temp_dir);
  std::set<std::string> present;
  for (const auto& f : shelf.scan()) present.insert(lower(f.name));
  const std::string prefix = PLAYLISTS_PREFIX;
  for (size_t i = 0; i < z.count(); ++i) {
    const std::string& name = z.name(i);
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string file = name.substr(prefix.size());
    if (!playlist_file_name(file)) continue;  // no separators, nothing hidden
    if (present.count(lower(file))) {
      ++done.playlists_present;
      continue;
    }
    std::optional<std::string> bytes;
    try {
      bytes = z.read(i, MAX_PLAYLIST_BYTES);
    } catch (const MapError&) {
    }
    if (!bytes) continue;
    shelf.write(file, *bytes);
    present.insert(lower(file));
    done.playlists.push_back(file);
  }
}

}  // namespace

RestoreDone restore_backup(InstallContext& context, const HeadsetBridge& bridge,
                           const std::string& target, const fs::path& zip, BackupJob& job) {
  std::optional<ZipMembers> z;
  try {
    z.emplace(zip);
  } catch (const MapError&) {
    throw InstallFailure(400, "bad_backup", "the file is no backup that can be read");
  }
  const std::vector<BackedUpMap> maps = maps_of(*z);
  const std::map<std::string, std::string> hashes = manifest_hashes(*z);

  std::map<std::string, std::string> on_headset;  // hash: folder
  for (const auto& m : context.catalog().list(bridge, target).maps) {
    if (!m->hash.empty()) on_headset.emplace(m->hash, m->folder);
  }
  uint64_t total = 0;
  for (const auto& m : maps) total += m.bytes;
  job.set_totals(total, maps.size());

  RestoreDone done;
  for (const auto& m : maps) {
    if (job.cancelled()) throw InstallFailure(409, "cancelled");
    const auto h = hashes.find(m.folder);
    const std::string hash = h == hashes.end() ? "" : h->second;
    if (auto there = on_headset.find(hash); !hash.empty() && there != on_headset.end()) {
      done.maps.push_back({m.folder, hash, "already_installed", there->second, {}, {}});
    } else {
      done.maps.push_back(install_one(context, bridge, *z, m, hash));
      if (!hash.empty() && done.maps.back().outcome != "failed") {
        on_headset.emplace(hash, done.maps.back().name);
      }
    }
    job.add_bytes(m.bytes);
    job.map_done();
  }
  if (job.cancelled()) throw InstallFailure(409, "cancelled");
  restore_playlists(context, bridge, *z, done);
  return done;
}

}  // namespace vxp
