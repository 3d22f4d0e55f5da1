/*
 * Lists, names, writes, fetches and removes the playlist files in a headset's folder. A listing
 * scans the folder, carries over cached entries whose file is unchanged, and reads and parses the
 * rest in one batch. Adding makes a listing first, so the name is chosen against what the folder
 * holds at that moment. The public methods each take the one mutex, and the cache holds entries of
 * one device serial at a time.
 */
#include "library/playlist_shelf.h"

#include <algorithm>

#include "archive/map_name.h"
#include "base/text.h"
#include "headset/adb.h"

namespace vxp {

namespace {

// Room left in a file name for " (NNNN).bplist".
constexpr size_t MAX_TITLE_NAME_BYTES = 200;

// Order counts: the same songs in another order make another playlist. The sizes are compared
// first because std::equal walks the second list for as long as the first one lasts.
bool same_songs(const Playlist& a, const Playlist& b) {
  return a.songs.size() == b.songs.size() &&
         std::equal(a.songs.begin(), a.songs.end(), b.songs.begin(),
                    [](const PlaylistSong& x, const PlaylistSong& y) { return x.hash == y.hash; });
}

// The same playlist, so that a new copy replaces the old one.
bool same_playlist(const Playlist& a, const Playlist& b) {
  // When just one of the two has a sync URL, this compares it with an empty text and so finds two
  // different playlists, even if title and songs agree.
  if (!a.sync_url.empty() || !b.sync_url.empty()) return a.sync_url == b.sync_url;
  return a.title == b.title && a.author == b.author && same_songs(a, b);
}

std::string base_name(const std::string& title) {
  if (cleans_to_nothing(title)) return "Playlist";
  const std::string clean = clean_name(title);
  // Cleaned a second time because the cut can leave a different character at the end of the name.
  return clean_name(std::string(utf8_prefix(clean, MAX_TITLE_NAME_BYTES)));
}

}  // namespace

std::string playlist_file_for(const Playlist& p, const std::vector<ShelvedPlaylist>& shelf) {
  for (const auto& s : shelf) {
    // A file that did not parse is not matched here, yet its name still counts as taken below.
    if (s.playlist && same_playlist(*s.playlist, p)) return s.file.name;
  }
  auto taken = [&](const std::string& name) {
    return std::any_of(shelf.begin(), shelf.end(), [&](const ShelvedPlaylist& s) {
      return same_ignoring_case(s.file.name, name);
    });
  };
  const std::string base = base_name(p.title);
  std::string name = base + ".bplist";
  // With "Mix.bplist" and "mix (2).bplist" on the shelf, the title "Mix" gives "Mix (3).bplist".
  for (int n = 2; taken(name); ++n) name = base + " (" + std::to_string(n) + ").bplist";
  return name;
}

PlaylistShelf::PlaylistShelf(std::filesystem::path temp_dir, std::string folder)
    : temp_dir_(std::move(temp_dir)), folder_(std::move(folder)) {}

std::vector<ShelvedPlaylist> PlaylistShelf::list(const HeadsetBridge& bridge) {
  std::lock_guard lock(mu_);
  return list_locked(bridge);
}

std::vector<ShelvedPlaylist> PlaylistShelf::list_locked(const HeadsetBridge& bridge) {
  const HeadsetPlaylists folder(bridge, temp_dir_, folder_);
  const std::vector<PlaylistFile> files = folder.scan();
  const std::string place = bridge.serial().value_or("");
  // Entries of another device must not answer for this one, even where file names agree.
  if (place != place_) {
    cache_.clear();
    place_ = place;
  }
  std::map<std::string, ShelvedPlaylist> next;
  std::vector<PlaylistFile> to_read;
  for (const auto& f : files) {
    auto it = cache_.find(f.name);
    if (it != cache_.end() && it->second.file == f) {
      next.emplace(f.name, std::move(it->second));
      continue;
    }
    ShelvedPlaylist s{f, std::nullopt, {}};
    if (f.size > MAX_PLAYLIST_BYTES) {
      s.error = "the playlist file is larger than 10 MiB";
    } else {
      to_read.push_back(f);
    }
    next.emplace(f.name, std::move(s));
  }
  const auto texts = folder.read(to_read);
  for (size_t i = 0; i < to_read.size(); ++i) {
    // The texts are matched to to_read by index, and each name was put into `next` in the loop
    // above, so at() finds it.
    ShelvedPlaylist& s = next.at(to_read[i].name);
    if (!texts[i]) {
      s.error = "the playlist file could not be read";
      continue;
    }
    try {
      s.playlist = parse_playlist(*texts[i]);
    } catch (const PlaylistError& e) {
      s.error = e.what();
    }
  }
  cache_ = std::move(next);
  std::vector<ShelvedPlaylist> out;
  out.reserve(cache_.size());
  for (const auto& [name, s] : cache_) out.push_back(s);
  return out;
}

std::string PlaylistShelf::add(const HeadsetBridge& bridge, const std::string& bytes,
                               const Playlist& p) {
  std::lock_guard lock(mu_);
  // list_locked, not list: mu_ is already held and cannot be locked twice by one thread.
  const std::string name = playlist_file_for(p, list_locked(bridge));
  HeadsetPlaylists(bridge, temp_dir_, folder_).write(name, bytes);
  cache_.erase(name);  // read again by the next listing
  return name;
}

std::optional<std::string> PlaylistShelf::file(const HeadsetBridge& bridge,
                                               const std::string& name) {
  std::lock_guard lock(mu_);
  const HeadsetPlaylists folder(bridge, temp_dir_, folder_);
  const auto files = folder.scan();
  const auto it = std::find_if(files.begin(), files.end(),
                               [&](const PlaylistFile& f) { return f.name == name; });
  // A file over the limit is answered like a missing one, before its bytes are copied.
  if (it == files.end() || it->size > MAX_PLAYLIST_BYTES) return std::nullopt;
  return folder.read({*it}).front();
}

bool PlaylistShelf::remove(const HeadsetBridge& bridge, const std::string& name) {
  std::lock_guard lock(mu_);
  // Forgotten before the removal runs, so the next listing reads the file again if the removal
  // fails.
  cache_.erase(name);
  return HeadsetPlaylists(bridge, temp_dir_, folder_).remove(name);
}

}  // namespace vxp
