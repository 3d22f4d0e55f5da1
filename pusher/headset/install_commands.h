// The shell command texts of an install on the headset, with every variable path quoted by Q.
// Pure text functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace vxp {

// Staging folders older than this belong to no install under way: an install uses its own
// for at most a few minutes (removal, copy and move each have a limit).
inline constexpr int STALE_STAGING_MINUTES = 60;

// A map put aside by another process is put back only when its aside folder is older than
// this: that process's move (one headset command with a limit of seconds) has ended by then.
inline constexpr int FOREIGN_ASIDE_MINUTES = 2;

// The headset paths of one install.
struct InstallPaths {
  std::string staging;     // <parent of target>/.vexmoor-push-<owner>: the copy arrives here
  std::string aside;       // <staging>-aside-<install>-<tag>: holds the replaced map, under
                           // its own name, until it is removed
  std::string final_path;  // <target>/<name>
  std::string name;        // the map's folder name in the target
  std::string parent;      // the target's parent, which holds the staging folders
  std::string target;
};

// `owner` names the process (staging_owner()); `install` and `tag` (letters and digits) tell
// installs apart, so an aside folder is always new: a replaced map whose removal was cut off
// never stands in the way of a later install.
InstallPaths install_paths(const std::string& target, const std::string& name,
                           const std::string& owner, unsigned long install, const std::string& tag);

// Puts back every map that a move cut off between its two renames left aside (its folder in
// the target is missing), then removes emptied aside folders. An aside folder's age is the
// time of its move: it is made by mkdir and the old map renamed into it then. Of the asides of
// this process (`owner`), only those named in `own_ended` (the folder names of its moves that
// have ended, ended_moves_asides()) are touched, at once: any other may be a move's that runs
// now or began after this command was built. Those of other processes are touched only once
// older than FOREIGN_ASIDE_MINUTES. With `sweep`, an aside folder older than
// STALE_STAGING_MINUTES whose maps all have their folder again is removed too. Runs from any
// folder; prints nothing.
std::string tidy_asides_command(const std::string& target, const std::string& owner,
                                const std::vector<std::string>& own_ended, bool sweep);

// Removes staging folders and scripts older than STALE_STAGING_MINUTES, which copies of the
// program that have ended left behind (their age is their last change: a copy arriving makes
// a staging folder new), and removals' folders older than REMOVED_SWEEP_MINUTES, after putting
// back what a cut-off move left aside; aside folders go only as tidy_asides_command sweeps them.
std::string sweep_stale_command(const InstallPaths& p, const std::string& owner,
                                const std::vector<std::string>& own_ended);

// Prints, one a line, the names beside `target` that carry the host mark `mark`.
std::string marked_names_command(const std::string& target, const std::string& mark);
// The pids in such names (".vexmoor-push-<mark>-<pid>" and what follows), each once.
std::vector<long> pids_in_marked_names(const std::string& listing, const std::string& mark);

// Removes what an ended copy of the program named `owner` left beside `target`, however young:
// its staging folder and scripts, its removals' folders (their undo ended with it), and the
// aside folders whose maps all have their folder again (its move had ended: what stands aside
// is the replaced map). A map whose folder is missing stays aside, to be put back by
// tidy_asides_command. Prints nothing.
std::string ended_owner_command(const std::string& target, const std::string& owner);

// Removes this process's staging folder.
std::string remove_staging_command(const InstallPaths& p);

// Swaps the copy into place with renames only, so at no moment is neither version whole: a
// new aside folder is made, the installed map (if any) is renamed into it under its own name,
// the copy takes its place, and should that fail the old map comes back. Prints "ok" exactly
// when the copy is in place.
std::string final_move_command(const InstallPaths& p);

// Removes the aside folder (the replaced map, once the new one is in place).
std::string remove_aside_command(const InstallPaths& p);

}  // namespace vxp
