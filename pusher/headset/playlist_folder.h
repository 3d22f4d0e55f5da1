// The headset's playlist folder as adb sees it: one scan of its playlist files (the folder made
// when missing), one script that prints the files asked for, a write through a hidden staging
// file and a rename, a removal. File names are plain names of the folder; callers check them.
// Stateless; safe from many threads at once, but two writes of one name must not overlap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "headset/adb.h"

namespace vxp {

// Where the game's playlist mod reads playlists from.
inline const std::string PLAYLIST_FOLDER =
    "/sdcard/ModData/com.beatgames.beatsaber/Mods/PlaylistManager/Playlists";

struct PlaylistFile {
  std::string name;
  uint64_t size = 0;
  int64_t mtime = 0;
  bool operator==(const PlaylistFile&) const = default;
};

// True for a name the folder's listing shows: not hidden, ending in .bplist or .json (any
// letter case), with no slash or control character.
bool playlist_file_name(const std::string& name);

// The scan's command for `folder`, and the reading of its output: the playlist files, sorted
// by name. parse_playlist_scan throws ScanError unless the output ran to its end line.
std::string playlist_scan_command(const std::string& folder, const std::string& marker);
std::vector<PlaylistFile> parse_playlist_scan(const std::string& output, const std::string& marker);

class HeadsetPlaylists {
 public:
  // Local files for copies go into `temp_dir`; `folder` is the headset's playlist folder.
  HeadsetPlaylists(const HeadsetBridge& bridge, std::filesystem::path temp_dir,
                   std::string folder = PLAYLIST_FOLDER);

  // The playlist files of the folder, made first when missing. Throws ScanError when the
  // scan did not come back whole.
  std::vector<PlaylistFile> scan() const;

  // The bytes of each file; nothing for one that could not be read. One copy of a script and
  // one run, whatever the number of files: all of them in one stream, split by the sizes the
  // scan saw, or, when a file changed since, each after a line of its own.
  std::vector<std::optional<std::string>> read(const std::vector<PlaylistFile>& files) const;

  // Writes `bytes` as the file `name`: copied to a hidden staging file of the folder, then
  // renamed over `name`. Throws std::runtime_error when it failed; the staging file is then
  // gone and an old file of that name is as it was.
  void write(const std::string& name, const std::string& bytes) const;

  // Removes the file `name`: false when there is none; throws std::runtime_error with the
  // headset's text when the removal failed.
  bool remove(const std::string& name) const;

  const std::string& folder() const { return folder_; }

 private:
  // Copies `script` in and runs it in the folder; its output.
  std::string run_script(const std::string& script) const;

  const HeadsetBridge& bridge_;
  std::filesystem::path temp_dir_;
  std::string folder_;
};

}  // namespace vxp
