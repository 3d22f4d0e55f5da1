// The game's save data on the headset: the few files of the game's own data folder that hold
// the player's progress and scores, avatar and settings. One scan tells which of them are
// there and their sizes; a write goes through a staging file of that folder and a rename
// (write_folder_file), and only ever to one of those names in that folder.
// Stateless; safe from many threads, but two writes of one file must not overlap.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "headset/adb.h"

namespace vxp {

inline const std::string SAVE_DATA_FOLDER = "/sdcard/Android/data/com.beatgames.beatsaber/files";
inline const std::array<std::string, 3> SAVE_DATA_FILES = {"PlayerData.dat", "AvatarData.dat",
                                                           "settings.cfg"};

struct SaveDataFile {
  std::string name;  // one of SAVE_DATA_FILES
  uint64_t size = 0;
  bool operator==(const SaveDataFile&) const = default;
};

// True for exactly one of SAVE_DATA_FILES.
bool save_data_file_name(const std::string& name);

// The scan's command for `folder` (a regular file of each name, links left out; a folder that
// is missing has none), and the reading of its output, in the order of SAVE_DATA_FILES.
// parse_save_data_scan throws ScanError unless the output ran to its end line.
std::string save_data_scan_command(const std::string& folder, const std::string& marker);
std::vector<SaveDataFile> parse_save_data_scan(const std::string& output,
                                               const std::string& marker);

class HeadsetSaveData {
 public:
  // Local files for copies go into `temp_dir`.
  HeadsetSaveData(const HeadsetBridge& bridge, std::filesystem::path temp_dir,
                  std::string folder = SAVE_DATA_FOLDER);

  // The save files there are. Throws ScanError when the scan did not come back whole.
  std::vector<SaveDataFile> scan() const;
  // Writes `bytes` as the save file `name`. Throws std::invalid_argument for any other name,
  // std::runtime_error when the write failed (an old file is then as it was).
  void write(const std::string& name, const std::string& bytes) const;

  const std::string& folder() const { return folder_; }

 private:
  const HeadsetBridge& bridge_;
  std::filesystem::path temp_dir_;
  std::string folder_;
};

}  // namespace vxp
