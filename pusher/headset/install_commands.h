// The shell command texts of an install on the headset, with every variable path quoted by Q.
// Pure text functions; safe from any thread.
#pragma once

#include <string>

namespace vxp {

// Staging folders older than this belong to no install under way: an install uses its own
// for at most a few minutes (removal, copy and move each have a limit).
inline constexpr int STALE_STAGING_MINUTES = 60;

// The headset paths of one install.
struct InstallPaths {
  std::string staging;     // <parent of target>/.vexmoor-push-<pid>: the copy arrives here
  std::string aside;       // <staging>-old-<install>: takes the replaced map until it is removed
  std::string final_path;  // <target>/<name>
  std::string parent;      // the target's parent, which holds the staging folders
};

// `install` tells this process's installs apart, so a replaced map whose removal was cut off
// never stands in the way of a later install; the sweep takes it.
InstallPaths install_paths(const std::string& target, const std::string& name, long pid,
                           unsigned long install);

// Removes staging folders (and the aside folders beside them) older than STALE_STAGING_MINUTES,
// which copies of the program that have ended left behind. A folder's age is its last change: a
// copy arriving or a map moved aside makes it new.
std::string sweep_stale_command(const InstallPaths& p);

// Removes this process's staging folder.
std::string remove_staging_command(const InstallPaths& p);

// Swaps the copy into place with renames only, so at no moment is neither version whole: the
// installed map (if any) becomes the aside folder, the copy takes its place, and should that
// fail the old map comes back. Prints "ok" exactly when the copy is in place.
std::string final_move_command(const InstallPaths& p);

// Removes the aside folder (the replaced map, once the new one is in place), if there is one.
std::string remove_aside_command(const InstallPaths& p);

}  // namespace vxp
