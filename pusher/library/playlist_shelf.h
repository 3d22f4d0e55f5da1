// The playlists on the headset as the service sees them: each playlist file of the folder
// read and parsed, remembered between listings so that only files that changed are read
// again; the name a new playlist is written under; writes and removals. Thread-safe: one
// listing or change at a time.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "headset/playlist_folder.h"
#include "library/playlist_parse.h"

namespace vxp {

class HeadsetBridge;

struct ShelvedPlaylist {
  PlaylistFile file;
  // Nothing when the file could not be read or is no playlist; `error` then says why.
  std::optional<Playlist> playlist;
  std::string error;
};

// The file name for a new playlist `p`, given what the folder holds: the file of a playlist
// with the same non-empty syncURL (or, when neither has one, the same title, author and
// songs), which is then replaced; else "<title>.bplist" from a safe form of the title, or the
// first free "<title> (N).bplist". Names are compared without regard to letter case, as the
// headset's storage does.
std::string playlist_file_for(const Playlist& p, const std::vector<ShelvedPlaylist>& shelf);

class PlaylistShelf {
 public:
  // Local files for copies go into `temp_dir`; `folder` is the headset's playlist folder.
  explicit PlaylistShelf(std::filesystem::path temp_dir, std::string folder = PLAYLIST_FOLDER);

  // The playlists of the device `bridge` speaks to, by file name. Throws ScanError when the
  // folder's scan did not come back whole; failures of the adb runs pass on.
  std::vector<ShelvedPlaylist> list(const HeadsetBridge& bridge);

  // Writes the playlist file `bytes` (already read as `p`) under playlist_file_for's name and
  // returns that name. Throws std::runtime_error when the write failed.
  std::string add(const HeadsetBridge& bridge, const std::string& bytes, const Playlist& p);

  // The bytes of the file `name`; nothing when there is no such playlist file.
  std::optional<std::string> file(const HeadsetBridge& bridge, const std::string& name);

  // Removes the file `name`: false when there is none (HeadsetPlaylists::remove).
  bool remove(const HeadsetBridge& bridge, const std::string& name);

 private:
  std::vector<ShelvedPlaylist> list_locked(const HeadsetBridge& bridge);

  std::filesystem::path temp_dir_;
  std::string folder_;
  std::mutex mu_;      // one listing or change at a time; guards what follows
  std::string place_;  // the device's serial the cache is of
  std::map<std::string, ShelvedPlaylist> cache_;  // by file name
};

}  // namespace vxp
