// Maps removed with a way back: the folders are moved, under their own names, into a hidden
// folder beside the custom-levels folder (`.vexmoor-push-<owner>-removed-<n>-<tag>`, a name the
// put-back of cut-off moves never matches), then either put back or removed for good.
// Stateless functions over one bridge; safe from many threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "headset/adb.h"

namespace vxp {

// Every removal's folder is kept at most this long; a sweep removes one older than
// REMOVED_SWEEP_MINUTES whoever made it (its process has ended or its undo has expired).
inline constexpr int REMOVED_KEEP_MINUTES = 10;
inline constexpr int REMOVED_SWEEP_MINUTES = REMOVED_KEEP_MINUTES + 2;

// The hidden folder of one removal, beside `target`; `owner` names the process (staging_owner()).
std::string removed_folder_path(const std::string& target, const std::string& owner,
                                unsigned long number, const std::string& tag);

// Moves each of `folders` (names in `target`) into `kept`, which is made first. For each
// folder, true when it was there and moved. Throws std::runtime_error with the headset's
// words when the command did not run to its end.
std::vector<bool> set_maps_aside(const HeadsetBridge& bridge, const std::string& target,
                                 const std::string& kept, const std::vector<std::string>& folders);

// Moves each of `folders` back from `kept` into `target`, under its own name, or "<name> (N)"
// when that name is taken meanwhile, then removes `kept` when it is empty. For each folder,
// the name it has again, or nothing when it was not in `kept`. Throws std::runtime_error as
// set_maps_aside does.
std::vector<std::optional<std::string>> put_maps_back(const HeadsetBridge& bridge,
                                                      const std::string& target,
                                                      const std::string& kept,
                                                      const std::vector<std::string>& folders);

// Removes `kept` and what it holds for good.
void drop_removed_maps(const HeadsetBridge& bridge, const std::string& kept);

// The command that removes every removal's folder beside `target` older than
// REMOVED_SWEEP_MINUTES; prints nothing.
std::string sweep_removed_command(const std::string& target);

}  // namespace vxp
