#include "server/map_catalog.h"

#include <algorithm>

namespace vxp {

namespace {

constexpr size_t MAX_COVER_BYTES = 8 << 20;
constexpr size_t COVER_CACHE_BYTES = 16 << 20;
constexpr size_t COVER_CACHE_ENTRIES = 64;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

const ScannedEntry* entry_named(const ScannedFolder& f, const std::string& name) {
  for (const auto& e : f.entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// A map folder as a scan shows it, before its Info.dat is read.
InstalledMap scanned_map(const std::string& name, const ScannedFolder& folder) {
  InstalledMap m;
  m.folder = name;
  m.signature = folder.signature;
  for (const auto& e : folder.entries) {
    if (e.name.empty()) m.modified = e.mtime;
    if (e.regular) m.bytes += e.size;
    if (e.regular) m.files[e.name] = e.size;
  }
  return m;
}

// What is remembered belongs to one device's folder.
std::string place_of(const HeadsetBridge& bridge, const std::string& target) {
  return bridge.serial().value_or("") + "\n" + target;
}

}  // namespace

std::string image_type(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file_name.substr(dot + 1);
  for (auto& c : ext) c = lower(c);
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "bmp") return "image/bmp";
  return "application/octet-stream";
}

MapCatalog::MapCatalog(std::filesystem::path temp_dir) : temp_dir_(std::move(temp_dir)) {}

MapListing MapCatalog::list(const HeadsetBridge& bridge, const std::string& target) {
  const HeadsetMaps headset(bridge, temp_dir_);
  std::lock_guard<std::mutex> lock(list_mu_);
  const std::string place = place_of(bridge, target);
  if (place != cached_place_) cache_.clear();
  const Scan scan = headset.scan(target);

  std::map<std::string, InstalledMap> next;
  std::vector<InstalledMap*> changed;
  for (const auto& [name, folder] : scan.folders) {
    auto cached = cache_.find(name);
    if (cached != cache_.end() && cached->second.signature == folder.signature) {
      next.emplace(name, cached->second);
      continue;
    }
    changed.push_back(&next.emplace(name, scanned_map(name, folder)).first->second);
  }

  // Info.dat of every changed folder, in one script.
  std::vector<FileToRead> infos;
  std::vector<InstalledMap*> asked;
  for (InstalledMap* m : changed) {
    const ScannedFolder& f = scan.folders.at(m->folder);
    const auto name = find_entry(f, "Info.dat");
    const ScannedEntry* entry = name ? entry_named(f, *name) : nullptr;
    if (!entry || entry->size > MAX_INFO_BYTES) {
      m->broken = true;
      continue;
    }
    infos.push_back({m->folder, *name, entry->size});
    asked.push_back(m);
  }
  const auto texts = headset.read_files(target, infos);

  // Then their hashes, computed on the headset, in one more.
  std::vector<std::pair<std::string, std::vector<std::string>>> hashed;
  std::vector<InstalledMap*> hashing;
  for (size_t i = 0; i < asked.size(); ++i) {
    InstalledMap* m = asked[i];
    try {
      if (!texts[i]) throw InfoError("unreadable");
      m->info = parse_info(*texts[i]);
    } catch (const InfoError&) {
      m->broken = true;
      continue;
    }
    const ScannedFolder& f = scan.folders.at(m->folder);
    std::vector<std::string> files{infos[i].name};
    for (const auto& name : m->info.hashed_files) {
      if (auto exact = find_entry(f, name)) files.push_back(*exact);
    }
    hashed.emplace_back(m->folder, std::move(files));
    hashing.push_back(m);
    if (!m->info.cover_file.empty()) m->cover = find_entry(f, m->info.cover_file).value_or("");
  }
  const auto hashes = headset.sha1_of(target, hashed);
  for (size_t i = 0; i < hashing.size(); ++i) hashing[i]->hash = hashes[i];

  // The BPM of 4.x maps that give none in Info.dat, from their audio data files: one more
  // script for all of them, when there are any.
  std::vector<FileToRead> audio;
  std::vector<InstalledMap*> timed;
  for (InstalledMap* m : hashing) {
    if (m->info.bpm || m->info.audio_data_file.empty()) continue;
    const ScannedFolder& f = scan.folders.at(m->folder);
    const auto name = find_entry(f, m->info.audio_data_file);
    const ScannedEntry* entry = name ? entry_named(f, *name) : nullptr;
    if (!entry || entry->size > MAX_AUDIO_DATA_BYTES) continue;
    audio.push_back({m->folder, *name, entry->size});
    timed.push_back(m);
  }
  const auto audio_texts = headset.read_files(target, audio);
  for (size_t i = 0; i < timed.size(); ++i) {
    if (audio_texts[i]) timed[i]->info.bpm = audio_data_bpm(*audio_texts[i]);
  }

  cache_ = next;
  cached_place_ = place;

  MapListing out;
  out.free_bytes = scan.free_bytes;
  for (const auto& [name, m] : next) out.maps.push_back(m);
  std::stable_sort(out.maps.begin(), out.maps.end(),
                   [](const auto& a, const auto& b) { return a.modified > b.modified; });
  std::lock_guard<std::mutex> covers(cover_mu_);
  seen_ = std::move(next);
  return out;
}

void MapCatalog::remember(const HeadsetBridge& bridge, const std::string& target,
                          const std::string& folder, const ScannedFolder& scanned,
                          const MapInfo& info, const std::string& hash) {
  std::lock_guard<std::mutex> lock(list_mu_);
  if (place_of(bridge, target) != cached_place_) return;
  InstalledMap m = scanned_map(folder, scanned);
  m.info = info;
  m.hash = hash;
  if (!info.cover_file.empty()) m.cover = find_entry(scanned, info.cover_file).value_or("");
  cache_[folder] = std::move(m);
}

bool MapCatalog::seen(const std::string& folder) {
  std::lock_guard<std::mutex> lock(cover_mu_);
  return seen_.count(folder) > 0;
}

std::optional<Cover> MapCatalog::cover(const HeadsetBridge& bridge, const std::string& target,
                                       const std::string& folder) {
  std::string key, remote;
  {
    std::lock_guard<std::mutex> lock(cover_mu_);
    auto it = seen_.find(folder);
    if (it == seen_.end() || it->second.cover.empty()) return std::nullopt;
    key = folder + "\n" + it->second.signature;
    remote = target + "/" + folder + "/" + it->second.cover;
    for (auto c = covers_.begin(); c != covers_.end(); ++c) {
      if (c->first != key) continue;
      covers_.splice(covers_.begin(), covers_, c);
      return c->second;
    }
  }
  auto bytes = HeadsetMaps(bridge, temp_dir_).pull(remote, MAX_COVER_BYTES);
  if (!bytes) return std::nullopt;
  Cover cover{std::move(*bytes), image_type(remote)};

  std::lock_guard<std::mutex> lock(cover_mu_);
  covers_.emplace_front(key, cover);
  cover_bytes_ += cover.bytes.size();
  while (covers_.size() > COVER_CACHE_ENTRIES || cover_bytes_ > COVER_CACHE_BYTES) {
    cover_bytes_ -= covers_.back().second.bytes.size();
    covers_.pop_back();
  }
  return cover;
}

bool MapCatalog::remove(const HeadsetBridge& bridge, const std::string& target,
                        const std::string& folder) {
  return HeadsetMaps(bridge, temp_dir_).remove(target, folder);
}

}  // namespace vxp
