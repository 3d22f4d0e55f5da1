// The install protocol on the headset: a map folder is copied into a hidden staging folder
// beside the custom-levels folder, then swapped into place by renames. One HeadsetInstall per
// install, used from one thread at a time, by whoever holds the installs' turn (InstallTurn)
// from the sweep of stale staging folders to the final move; the maps of a map pack go through
// the same one after another (a copy, then its move, for each).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "headset/adb.h"
#include "headset/install_commands.h"
#include "headset/map_copy.h"
#include "headset/map_list.h"

namespace vxp {

// What a failed copy or move says when the headset went away during it.
inline constexpr const char* HEADSET_LOST_DURING_COPY =
    "The headset disconnected during the copy: reconnect it and press Try again";

// The copy or the final move failed. what() is the text shown to the user, which names no
// folder of the headset or of the host; `details` holds the tool's own words, if it said any.
class InstallError : public std::runtime_error {
 public:
  explicit InstallError(const std::string& text, std::string details = {},
                        bool headset_lost = false)
      : std::runtime_error(text), details(std::move(details)), headset_lost(headset_lost) {}
  std::string details;
  bool headset_lost;  // the words tell that the headset went away during the command
};

// The copy was cancelled (its CancelFlag set); the staging folder has been removed as far as
// that went. what() is "cancelled", or the clean-up's words when it failed.
class InstallCancelled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Puts back what moves cut off between their renames left aside in `target` (see
// tidy_asides_command) and removes removals' folders kept past their time (see
// sweep_removed_command); a failure or a time-out is let go.
void put_back_aside_maps(const HeadsetBridge& bridge, const std::string& target);

// Removes what copies of the program on this computer that have ended (a crash, say) left
// beside `target` (see ended_owner_command), whatever its age: names with this computer's mark
// whose pid no longer runs here. Best effort: a failure or a time-out is let go.
void remove_ended_copies_leftovers(const HeadsetBridge& bridge, const std::string& target);

class HeadsetInstall {
 public:
  // `target` is the custom-levels folder; `number` tells this install apart from the others of
  // this process.
  HeadsetInstall(const HeadsetBridge& bridge, std::string target, unsigned long number);
  HeadsetInstall(const HeadsetInstall&) = delete;
  HeadsetInstall& operator=(const HeadsetInstall&) = delete;

  // Sweeps stale staging folders and removes this process's staging folder while asking the
  // headset for its free space, all side by side. A failed removal is kept, to be raised by
  // copy(); all this may run while the map is unpacked.
  void prepare();
  // Whether `bytes` fit where the staging folder goes (true when the headset does not tell).
  bool fits(uint64_t bytes);
  // The bytes free there, when the headset told.
  std::optional<uint64_t> free_space() const { return free_; }
  // Asks the headset for its free space again, for a further map after one has been copied.
  void recount_free_space();

  // Copies the host folder `folder` (holding `files`) into the staging folder. Throws
  // InstallError ("adb staging removal timed out" for the removal before it, "adb push timed
  // out", or the cause adb gave, with its words, `folder` cut from the paths they name, as
  // details) after trying to remove the staging folder again; a clean-up that fails or times
  // out adds its own words to the text. Once `cancel` is set the copy is stopped, the staging
  // folder removed and InstallCancelled thrown. Other failures pass on.
  void copy(const std::filesystem::path& folder, const FolderFiles& files, const CopyLimits& limits,
            const std::function<void(uint64_t done, uint64_t total)>& on_progress,
            const CancelFlag* cancel = nullptr);

  // Swaps the staging folder into place as `<target>/<name>` by renames, so any folder of that
  // name is replaced without a moment when neither is whole, then removes the replaced one,
  // all in one headset command. Gives the new folder as a scan of the target shows it, when
  // that could be read. Throws InstallError for a failed or timed-out move; a removal of the
  // replaced map cut off by the limit is no failure.
  std::optional<ScannedFolder> move_into_place(const std::string& name);

  const std::string& staging() const { return paths_.staging; }

 private:
  const HeadsetBridge& bridge_;
  std::string target_;
  unsigned long number_;  // tells this process's installs apart
  std::string tag_;       // and those of processes that had the same id
  InstallPaths paths_;    // final_path is set by move_into_place
  std::optional<uint64_t> ask_free_space() const;
  // Removes the staging folder after a failed copy, as far as it goes: "" when it did, else
  // words to add to the failure's text.
  std::string clean_up() const;

  std::exception_ptr removal_failed_;
  std::optional<uint64_t> free_;
  bool staging_may_have_held_space_ = false;
};

}  // namespace vxp
