/*
 * Lists the headset's maps by comparing a fresh scan with what is remembered, so that only folders
 * whose signature differs are read and hashed. list() takes the unchanged maps from cache_, has
 * read_changed() fill in the others, saves the result and publishes it in seen_. known(), seen()
 * and cover() use seen_ under a mutex of its own, so they need not wait for a listing that is
 * talking to the headset. Where two locks are held together, list_mu_ is taken first, then
 * cover_mu_ or moves_mu_.
 */
#include "library/map_catalog.h"

#include <algorithm>
#include <memory>

#include "archive/song_length.h"

namespace vxp {

namespace {

// Half of COVER_CACHE_BYTES, so a cover just cached always fits, and two of the largest fit
// together.
constexpr size_t MAX_COVER_BYTES = 8 << 20;
// Info.dat files are read in batches of at most this many bytes (a larger one alone).
constexpr uint64_t INFO_BATCH_BYTES = 4 << 20;
constexpr size_t COVER_CACHE_BYTES = 16 << 20;
constexpr size_t COVER_CACHE_ENTRIES = 64;
// Songs whose ends one script reads: about 4 MiB of them.
constexpr size_t SONGS_PER_SCRIPT = 500;

// ASCII letters only, whatever the locale; other bytes pass unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares the exact spelling, so callers pass the name that find_entry() gave. The pointer is
// into `f` and lasts no longer than the scan does.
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
    // The entry without a name is the folder itself, so its time is the folder's.
    if (e.name.empty()) m.modified = e.mtime;
    if (e.regular) m.bytes += e.size;
    if (e.regular) m.files.emplace_back(e.name, e.size);
  }
  sort_file_sizes(m.files);
  return m;
}

// What is remembered belongs to one device's folder.
std::string place_of(const HeadsetBridge& bridge, const std::string& target) {
  // The newline keeps serial and target apart; a bridge without a serial shares the place of the
  // empty one. known_place() builds the same key by hand, and the two must stay alike.
  return bridge.serial().value_or("") + "\n" + target;
}

std::string key_of(const std::string& place, const std::string& folder) {
  return place + "\n" + folder;
}

}  // namespace

// Only what follows the last dot counts, in any letter case: "Cover.JPG" gives "jpg" and so
// image/jpeg. A name without a dot, or with an ending not listed here, gets the generic type.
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

MapCatalog::MapCatalog(std::filesystem::path temp_dir, std::filesystem::path disk_dir,
                       FileStore& store)
    : temp_dir_(std::move(temp_dir)), disk_(std::move(disk_dir), store) {}

MapListing MapCatalog::list(const HeadsetBridge& bridge, const std::string& target) {
  const HeadsetMaps headset(bridge, temp_dir_);
  // Held through the scan and all the reading, so a second listing waits and then finds the
  // changed folders already remembered.
  std::lock_guard<std::mutex> lock(list_mu_);
  const std::string serial = bridge.serial().value_or("");
  const std::string place = place_of(bridge, target);
  // Read before the scan is in memory.
  const Maps& cache = known_place(serial, target);
  // Must be read before the scan starts: a move that ends during the scan then gets a higher
  // number. With 5 here, such a move gets 6 and counts as recent, while the one numbered 5 was
  // over before the scan.
  uint64_t ended_before = 0;
  {
    std::lock_guard<std::mutex> moves(moves_mu_);
    ended_before = moves_ended_;
  }
  Scan scan = headset.scan(target);

  Maps next;
  std::vector<std::shared_ptr<InstalledMap>> changed;
  for (const auto& [name, folder] : scan.folders) {
    auto cached = cache.find(name);
    if (cached != cache.end() && cached->second->signature == folder.signature) {
      next.emplace(name, cached->second);
      continue;
    }
    // `next` shares these objects, so what read_changed() fills in later shows up there too.
    changed.push_back(std::make_shared<InstalledMap>(scanned_map(name, folder)));
    next.emplace(name, changed.back());
  }
  // A folder that an install of ours was moving into place while the scan ran may have stood
  // aside for a moment: it is listed as it was.
  for (const auto& [name, m] : cache) {
    if (!next.count(name) && moved_since(key_of(place, name), ended_before)) next.emplace(name, m);
  }
  read_changed(headset, target, scan, changed);
  const std::optional<uint64_t> free_bytes = scan.free_bytes;
  scan = Scan{};  // its memory is not needed for what follows

  // Worked out before the assignment below, since `cache` refers to the very entry it overwrites.
  // Comparing sizes is enough: when nothing changed, each name in `next` came from `cache`, so an
  // equal count means the same folders.
  const bool differs = !changed.empty() || next.size() != cache.size() || unsaved_.count(place);
  cache_[place] = next;
  // Best effort: a catalog that cannot be written costs the next process a longer listing.
  if (differs && disk_.save(serial, target, next)) unsaved_.erase(place);

  MapListing out;
  out.free_bytes = free_bytes;
  out.maps.reserve(next.size());
  for (const auto& [name, m] : next) out.maps.push_back(m);
  // Stable, so maps of the same time stay in the folder order that `next` has.
  std::stable_sort(out.maps.begin(), out.maps.end(),
                   [](const auto& a, const auto& b) { return a->modified > b->modified; });
  std::lock_guard<std::mutex> covers(cover_mu_);
  seen_[place] = std::move(next);
  return out;
}

// The reference stays good while other places are added, since a std::map does not move its
// elements; list() holds it across the whole scan.
MapCatalog::Maps& MapCatalog::known_place(const std::string& serial, const std::string& target) {
  auto [at, fresh] = cache_.try_emplace(serial + "\n" + target);
  // What an earlier process learned of this place.
  if (fresh) at->second = disk_.load(serial, target);
  return at->second;
}

// Fills in the maps of `changed` in place, each round asking the headset about fewer of them:
// Info.dat first, then hashes, BPM and song length. A map found broken is left out of `hashing`,
// and so of every later round, and keeps an empty hash. Failures of the adb runs pass on, except
// in the last round.
void MapCatalog::read_changed(const HeadsetMaps& headset, const std::string& target,
                              const Scan& scan,
                              const std::vector<std::shared_ptr<InstalledMap>>& changed) {
  // Info.dat of every changed folder, a few MiB in each script.
  std::vector<FileToRead> infos;
  std::vector<InstalledMap*> asked;
  for (const auto& m : changed) {
    const ScannedFolder& f = scan.folders.at(m->folder);
    const auto name = find_entry(f, "Info.dat");
    const ScannedEntry* entry = name ? entry_named(f, *name) : nullptr;
    if (!entry || entry->size > MAX_INFO_BYTES) {
      m->broken = true;
      m->problem = entry ? "Info.dat is too large" : "Info.dat is missing";
      continue;
    }
    infos.push_back({files_at(m->folder, f), *name, entry->size});
    asked.push_back(m.get());
  }
  std::vector<InstalledMap*> hashing;
  // The first file of a batch is taken whatever its size, so the loop always advances. Files of 3,
  // 1 and 2 MiB make two batches: 3 + 1 just reaches the limit, and the third starts the next one.
  for (size_t from = 0; from < infos.size();) {
    size_t to = from;
    for (uint64_t bytes = 0;
         to < infos.size() && (to == from || bytes + infos[to].size <= INFO_BATCH_BYTES); ++to) {
      bytes += infos[to].size;
    }
    const std::vector<FileToRead> batch(infos.begin() + from, infos.begin() + to);
    auto texts = headset.read_files(target, batch);
    for (size_t k = 0; k < batch.size(); ++k) {
      // `asked` runs parallel to `infos`, so the batch's offset leads back to the map.
      InstalledMap* m = asked[from + k];
      try {
        // Thrown so that a file that could not be read ends up broken in the same way as one that
        // does not parse.
        if (!texts[k]) throw InfoError("unreadable");
        m->info = parse_info(*texts[k]);
      } catch (const InfoError&) {
        m->broken = true;
        m->problem = "Info.dat is unreadable";
        continue;
      }
      // Frees each text once parsed, rather than keeping the whole batch until its end.
      texts[k].reset();
      const ScannedFolder& f = scan.folders.at(m->folder);
      hashing.push_back(m);
      if (!m->info.cover_file.empty()) m->cover = find_entry(f, m->info.cover_file).value_or("");
      if (const ScannedEntry* c = m->cover.empty() ? nullptr : entry_named(f, m->cover)) {
        m->cover_bytes = c->size;
      }
      if (m->cover_bytes > MAX_COVER_BYTES) m->cover.clear();  // never pulled: none
    }
    from = to;
  }

  // Then their hashes, computed on the headset, in one more. What it is asked is made only now,
  // after all that the catalog keeps: freed, it leaves no holes among the maps' memory.
  std::vector<std::pair<std::string, std::vector<std::string>>> hashed;
  for (InstalledMap* m : hashing) {
    const ScannedFolder& f = scan.folders.at(m->folder);
    // Dereferenced without a check: a map gets into `hashing` only after its Info.dat was found in
    // this same scan. It goes first, then the other files in the order Info.dat's fields give
    // them.
    std::vector<std::string> files{*find_entry(f, "Info.dat")};
    for (const auto& name : m->info.hashed_files) {
      // A file that is named but not in the folder is left out of the hash; the map is not marked
      // broken for it.
      if (auto exact = find_entry(f, name)) files.push_back(*exact);
    }
    hashed.emplace_back(files_at(m->folder, f), std::move(files));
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
    // Such a map simply stays without a BPM.
    if (!entry || entry->size > MAX_AUDIO_DATA_BYTES) continue;
    audio.push_back({files_at(m->folder, f), *name, entry->size});
    timed.push_back(m);
  }
  const auto audio_texts = headset.read_files(target, audio);
  for (size_t i = 0; i < timed.size(); ++i) {
    if (audio_texts[i]) timed[i]->info.bpm = audio_data_bpm(*audio_texts[i]);
  }

  // How long each song plays, from the two ends of its file: a few scripts of many songs each.
  std::vector<FileToRead> songs;
  std::vector<InstalledMap*> played;
  for (InstalledMap* m : hashing) {
    if (m->info.song_file.empty()) continue;
    const ScannedFolder& f = scan.folders.at(m->folder);
    const auto name = find_entry(f, m->info.song_file);
    const ScannedEntry* entry = name ? entry_named(f, *name) : nullptr;
    if (!entry || entry->size == 0) continue;
    songs.push_back({files_at(m->folder, f), *name, entry->size});
    played.push_back(m);
  }
  // 1200 songs take three scripts, of 500, 500 and 200.
  for (size_t from = 0; from < songs.size(); from += SONGS_PER_SCRIPT) {
    const size_t to = std::min(songs.size(), from + SONGS_PER_SCRIPT);
    const std::vector<FileToRead> batch(songs.begin() + from, songs.begin() + to);
    // The lengths are a nicety: a headset too slow for them still gets its listing.
    std::optional<std::vector<std::pair<std::string, std::string>>> ends;
    try {
      ends = headset.read_ends(target, batch, SONG_HEAD_BYTES, SONG_TAIL_BYTES);
    } catch (const AdbTimeout&) {
    } catch (const std::runtime_error&) {
    }
    // When the batch failed, `ends` is empty and the loop does not run: its maps keep no length,
    // and the next batch is still tried.
    for (size_t k = 0; ends && k < batch.size(); ++k) {
      played[from + k]->info.length = song_length((*ends)[k].first, (*ends)[k].second);
    }
  }
}

// Stores the map with the signature of the scan made after the move, so the next listing finds it
// equal and takes it as it is.
void MapCatalog::remember(const HeadsetBridge& bridge, const std::string& target,
                          const std::string& folder, const ScannedFolder& scanned,
                          const MapInfo& info, const std::string& hash) {
  std::lock_guard<std::mutex> lock(list_mu_);
  InstalledMap m = scanned_map(folder, scanned);
  m.info = info;
  m.hash = hash;
  if (!info.cover_file.empty()) m.cover = find_entry(scanned, info.cover_file).value_or("");
  if (const ScannedEntry* c = m.cover.empty() ? nullptr : entry_named(scanned, m.cover)) {
    m.cover_bytes = c->size;
  }
  if (m.cover_bytes > MAX_COVER_BYTES) m.cover.clear();
  const std::string place = place_of(bridge, target);
  auto shared = std::make_shared<const InstalledMap>(std::move(m));
  // Goes through known_place() so that the file on disk is loaded first; an entry made directly in
  // cache_ would look already loaded, and the other maps in the file would never be read.
  known_place(bridge.serial().value_or(""), target)[folder] = shared;
  // Nothing is written here: the mark makes the next listing save even if it finds no change.
  unsaved_.insert(place);
  std::lock_guard<std::mutex> covers(cover_mu_);
  // A place not listed yet gets no entry, since one with this map alone would pass for a full
  // listing.
  if (const auto it = seen_.find(place); it != seen_.end()) it->second[folder] = std::move(shared);
}

std::vector<InstalledMap> MapCatalog::known(const std::string& serial) {
  std::lock_guard<std::mutex> lock(cover_mu_);
  std::vector<InstalledMap> out;
  for (const auto& [place, maps] : seen_) {
    // The newline ends the serial, so "A1" does not also match the places of "A12".
    if (place.rfind(serial + "\n", 0) != 0) continue;
    for (const auto& [name, m] : maps) out.push_back(*m);
  }
  return out;
}

bool MapCatalog::seen(const HeadsetBridge& bridge, const std::string& target,
                      const std::string& folder) {
  std::lock_guard<std::mutex> lock(cover_mu_);
  const auto it = seen_.find(place_of(bridge, target));
  return it != seen_.end() && it->second.count(folder) > 0;
}

MapCatalog::Moving::Moving(MapCatalog& catalog, std::string key)
    : catalog_(catalog), key_(std::move(key)) {
  std::lock_guard<std::mutex> lock(catalog_.moves_mu_);
  // A count rather than a flag, as moves of the same folder may overlap.
  ++catalog_.moving_[key_];
}

MapCatalog::Moving::~Moving() {
  std::lock_guard<std::mutex> lock(catalog_.moves_mu_);
  if (--catalog_.moving_[key_] == 0) catalog_.moving_.erase(key_);
  // Done under the same lock as the erase above, so a listing finds the move either under way or
  // ended, with no gap between.
  catalog_.moved_[key_] = ++catalog_.moves_ended_;
}

MapCatalog::Moving MapCatalog::moving(const HeadsetBridge& bridge, const std::string& target,
                                      const std::string& folder) {
  // Built directly in the caller's variable, as a Moving cannot be copied. The caller must keep it
  // until the move is over; a discarded one ends at once.
  return Moving(*this, key_of(place_of(bridge, target), folder));
}

bool MapCatalog::moved_since(const std::string& key, uint64_t ended_before) {
  std::lock_guard<std::mutex> lock(moves_mu_);
  if (moving_.count(key)) return true;
  const auto it = moved_.find(key);
  return it != moved_.end() && it->second > ended_before;
}

std::optional<Cover> MapCatalog::cover(const HeadsetBridge& bridge, const std::string& target,
                                       const std::string& folder) {
  std::string key, remote;
  const std::string place = place_of(bridge, target);
  {
    std::lock_guard<std::mutex> lock(cover_mu_);
    const auto listed = seen_.find(place);
    if (listed == seen_.end()) return std::nullopt;
    auto it = listed->second.find(folder);
    // A cover larger than the cap, by the scan's measure, is not even pulled.
    if (it == listed->second.end() || it->second->cover.empty() ||
        it->second->cover_bytes > MAX_COVER_BYTES) {
      return std::nullopt;
    }
    // The signature in the key makes a changed folder miss the cache; covers of its former state
    // are no longer asked for and drop off the end.
    key = key_of(place, folder) + "\n" + it->second->signature;
    remote = target + "/" + folder + "/" + it->second->cover;
    for (auto c = covers_.begin(); c != covers_.end(); ++c) {
      if (c->first != key) continue;
      // Moves the entry to the front without copying it, and `c` stays valid for the return.
      covers_.splice(covers_.begin(), covers_, c);
      return c->second;
    }
  }
  // No lock is held during the pull, so a slow one holds up neither listings nor other covers; key
  // and path were copied out above for that reason. A failed pull is not cached, so the next
  // request tries again.
  auto bytes = HeadsetMaps(bridge, temp_dir_).pull(remote, MAX_COVER_BYTES);
  if (!bytes) return std::nullopt;
  Cover cover{std::move(*bytes), image_type(remote)};

  std::lock_guard<std::mutex> lock(cover_mu_);
  covers_.emplace_front(key, cover);
  cover_bytes_ += cover.bytes.size();
  // Drops from the back, the covers unused for longest, until both limits hold.
  while (covers_.size() > COVER_CACHE_ENTRIES || cover_bytes_ > COVER_CACHE_BYTES) {
    cover_bytes_ -= covers_.back().second.bytes.size();
    covers_.pop_back();
  }
  return cover;
}

MapCatalog::Removal::Removal(MapCatalog& catalog) : catalog_(catalog) {
  std::lock_guard<std::mutex> lock(catalog_.removal_mu_);
  ++catalog_.removals_begun_;
}

MapCatalog::Removal::~Removal() {
  std::lock_guard<std::mutex> lock(catalog_.removal_mu_);
  ++catalog_.removals_ended_;
  catalog_.removal_ended_.notify_all();
}

// Leaves cache_ and seen_ alone: the folder goes from them at the next listing, whose scan no
// longer shows it.
bool MapCatalog::remove(const HeadsetBridge& bridge, const std::string& target,
                        const std::string& folder) {
  // Its destructor counts the end even when the removal throws, so wait_for_removals() is not left
  // waiting.
  const Removal counted(*this);
  return HeadsetMaps(bridge, temp_dir_).remove(target, folder);
}

uint64_t MapCatalog::removals_begun() {
  std::lock_guard<std::mutex> lock(removal_mu_);
  return removals_begun_;
}

void MapCatalog::wait_for_removals() {
  std::unique_lock<std::mutex> lock(removal_mu_);
  // Removals that begin during the wait count too, so it returns only at a moment when none is
  // under way.
  removal_ended_.wait(lock, [this] { return removals_ended_ == removals_begun_; });
}

}  // namespace vxp
