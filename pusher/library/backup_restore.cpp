#include "library/backup_restore.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "archive/map_error.h"
#include "archive/map_name.h"
#include "archive/zip_members.h"
#include "archive/zip_writer.h"
#include "base/folder_id.h"
#include "headset/install.h"
#include "headset/playlist_folder.h"
#include "headset/save_data.h"
#include "library/backup_writer.h"
#include "library/install_failure.h"
#include "library/joined_task.h"
#include "library/map_install.h"
#include "library/map_workspace.h"
#include "library/playlist_parse.h"
#include "library/prepared_install.h"

namespace vxp {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr size_t MAX_MANIFEST = 4 << 20;
constexpr size_t MAX_SAVE_FILE = 64 << 20;  // a player's save file is a few MB at most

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

// What an install that did not go in says, as the map's entry.
void note_failure(RestoredMap& r, const std::string& code, const std::string& text) {
  r.outcome = "failed";
  r.error_code = code;
  r.error = text;
}

// Runs `step` of one map's restore, its failure noted in `r`. True when the headset went away
// during it.
template <typename F>
bool guarded(RestoredMap& r, F step) {
  try {
    step();
  } catch (const InstallFailure& e) {
    note_failure(r, e.code, e.text.value_or(""));
    return e.code == "headset_lost";
  } catch (const MapError& e) {
    note_failure(r, "bad_zip", e.what());
  } catch (const ZipWriteError& e) {
    note_failure(r, e.full ? "host_full" : "restore_failed", e.what());
  }
  return false;
}

// The install's outcome of a backed-up folder (one map) in `r`.
void note_outcome(RestoredMap& r, const std::vector<MapOutcome>& done) {
  if (done.empty() || !done.front().installed) {
    throw done.empty() ? InstallFailure(400, "no_info") : *done.front().failure;
  }
  r.outcome = done.front().installed->already_installed ? "already_installed" : "installed";
  r.name = done.front().installed->name;
}

// The maps of `wanted` installed one after another in one turn of the headset, prepared once
// (sweep, staging removal, free space, listing): each map's archive is made from the backup and
// unpacked on a thread of its own while the map before it copies, so at most two maps are on
// the computer's disk at once. After a headset lost mid-copy the rest are not tried.
void install_all(InstallContext& context, const HeadsetBridge& bridge, PreparedInstall& prepared,
                 ZipMembers& z, const std::vector<const BackedUpMap*>& wanted,
                 std::vector<RestoredMap*>& entries, BackupJob& job) {
  InstallChoices choices;
  choices.first_map_only = true;           // a backed-up folder is one map
  choices.new_version = NewVersion::keep;  // what the headset has stays; the backup's goes beside
  auto unpack = [&](const BackedUpMap* m) {
    return std::make_unique<MapWorkspace>(
        context.options().temp_dir, [&z, m](const fs::path& as) { z.copy_to(as, m->members); },
        clean_name(m->folder) + ".zip");
  };
  JoinedTask<std::unique_ptr<MapWorkspace>> ahead;  // only its thread reads `z` while it runs
  if (!wanted.empty()) ahead.start([&, m = wanted.front()] { return unpack(m); });
  bool lost = false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (job.cancelled()) throw InstallFailure(409, "cancelled");
    RestoredMap& r = *entries[i];
    std::unique_ptr<MapWorkspace> work;
    guarded(r, [&] { work = ahead.get(); });
    if (i + 1 < wanted.size()) ahead.start([&, m = wanted[i + 1]] { return unpack(m); });
    if (lost) {
      note_failure(r, "headset_lost",
                   "Not copied: the headset disconnected during the copy of a map before it");
    } else if (work) {
      choices.name = clean_name(wanted[i]->folder);
      lost = guarded(
          r, [&] { note_outcome(r, finish_install(context, bridge, prepared, *work, choices)); });
    }
    job.add_bytes(wanted[i]->bytes);
    job.map_done();
  }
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

// Writes the backup's save files (`save_data/<one of the game's names>`) over the headset's,
// each through a staging file and a rename in the game's folder; a file that fails ends it.
void restore_save_data(InstallContext& context, const HeadsetBridge& bridge, ZipMembers& z,
                       RestoreDone& done) {
  const HeadsetSaveData game(bridge, context.options().temp_dir);
  const std::string prefix = SAVE_DATA_PREFIX;
  for (size_t i = 0; i < z.count(); ++i) {
    const std::string& name = z.name(i);
    if (name.rfind(prefix, 0) != 0 || !save_data_file_name(name.substr(prefix.size()))) continue;
    const std::string file = name.substr(prefix.size());
    try {
      const std::optional<std::string> bytes = z.read(i, MAX_SAVE_FILE);
      if (!bytes) throw std::runtime_error("“" + file + "” is larger than a save file can be");
      game.write(file, *bytes);
      done.save_data.push_back(file);
    } catch (const MapError& e) {
      done.save_data_error = "“" + file + "” cannot be read from the backup: " + e.what();
      return;
    } catch (const std::runtime_error& e) {
      done.save_data_error = e.what();
      return;
    }
  }
}

}  // namespace

RestoreDone restore_backup(InstallContext& context, const HeadsetBridge& bridge,
                           const std::string& target, const fs::path& zip, BackupJob& job,
                           const RestoreChoices& choices) {
  std::optional<ZipMembers> z;
  try {
    z.emplace(zip);
  } catch (const MapError&) {
    throw InstallFailure(400, "bad_backup", "the file is no backup that can be read");
  }
  const std::vector<BackedUpMap> maps = maps_of(*z);
  const std::map<std::string, std::string> hashes = manifest_hashes(*z);
  uint64_t total = 0;
  for (const auto& m : maps) total += m.bytes;
  job.set_totals(total, maps.size());

  PreparedInstall prepared(context, bridge, target, context.turn().take());
  std::map<std::string, std::string> on_headset;  // hash: folder
  for (const auto& m : prepared.listing().maps) {
    if (!m->hash.empty()) on_headset.emplace(m->hash, m->folder);
  }
  RestoreDone done;
  done.maps.reserve(maps.size());
  std::vector<const BackedUpMap*> wanted;
  std::vector<RestoredMap*> entries;
  for (const auto& m : maps) {
    const auto h = hashes.find(m.folder);
    const std::string hash = h == hashes.end() ? "" : h->second;
    RestoredMap& r = done.maps.emplace_back(RestoredMap{m.folder, hash, "installed", {}, {}, {}});
    if (auto there = on_headset.find(hash); !hash.empty() && there != on_headset.end()) {
      r.outcome = "already_installed";
      r.name = there->second;
      job.add_bytes(m.bytes);
      job.map_done();
    } else {
      wanted.push_back(&m);
      entries.push_back(&r);
    }
  }
  install_all(context, bridge, prepared, *z, wanted, entries, job);
  if (job.cancelled()) throw InstallFailure(409, "cancelled");
  // The maps' outcomes stand whatever befalls the playlists (a headset lost meanwhile).
  try {
    restore_playlists(context, bridge, *z, done);
  } catch (const std::runtime_error& e) {
    done.playlists_error = e.what();
  }
  if (choices.save_data) restore_save_data(context, bridge, *z, done);
  return done;
}

}  // namespace vxp
