/*
 * Builds the shell text for staging, swapping and tidying maps on the headset; nothing is run
 * here. install_paths derives one install's folders, and the removal and move commands take them
 * from it, while the tidying commands find leftovers by globbing the shared ".vexmoor-push-"
 * prefix in the target's parent. An aside folder may hold the only copy of a map, so those
 * commands test for the map's folder in the target before deleting one.
 */
#include "headset/install_commands.h"

#include <algorithm>

#include "headset/removed_maps.h"
#include "headset/shell_quote.h"

namespace vxp {

namespace {

std::string leaf_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

// The staging path depends on neither `name`, `install` nor `tag`, so paths rebuilt with a new tag
// for the move still point at the folder the copy went into.
InstallPaths install_paths(const std::string& target, const std::string& name,
                           const std::string& owner, unsigned long install,
                           const std::string& tag) {
  InstallPaths p;
  p.target = target;
  p.name = name;
  p.parent = target.substr(0, target.rfind('/'));
  p.staging = p.parent + "/.vexmoor-push-" + owner;
  p.aside = p.staging + "-aside-" + std::to_string(install) + "-" + tag;
  p.final_path = target + "/" + name;
  return p;
}

std::string tidy_asides_command(const std::string& target, const std::string& owner,
                                const std::vector<std::string>& own_ended, bool sweep) {
  const std::string parent = target.substr(0, target.rfind('/'));
  const std::string leaf = Q("./" + leaf_of(target) + "/");
  const std::string own = ".vexmoor-push-" + owner + "-aside-*";
  // find succeeds whether or not the age matches, so the test looks at its output: the name is
  // printed only for a folder old enough.
  auto older_than = [](int minutes) {
    return "[ -n \"$(find \"./$a\" -maxdepth 0 -mmin +" + std::to_string(minutes) + ")\" ]";
  };
  std::string ended;
  for (const auto& name : own_ended) {
    if (!ended.empty()) ended += '|';
    ended += Q(name);
  }
  // The order of the case arms matters: a name in `own_ended` also matches the `own` pattern, so
  // it must be caught first or it would be skipped. rmdir fails on a folder that still holds a
  // map, which keeps it.
  std::string s = "( cd " + Q(parent) + " && for a in .vexmoor-push-*-aside-*; do " +
                  "[ -d \"./$a\" ] || continue; case \"$a\" in " +
                  (ended.empty() ? "" : ended + ") : ;; ") + own + ") continue ;; *) " +
                  older_than(FOREIGN_ASIDE_MINUTES) + " || continue ;; esac; " +
                  "for m in \"./$a\"/*; do [ -e \"$m\" ] || continue; f=" + leaf +
                  "\"${m##*/}\"; [ -e \"$f\" ] || mv \"$m\" \"$f\"; done; rmdir \"./$a\"; ";
  if (sweep) {
    // k is set once a map in the aside has no folder in the target; rm -rf runs only while it is
    // empty.
    s += "[ -d \"./$a\" ] && " + older_than(STALE_STAGING_MINUTES) +
         " && { k=; for m in \"./$a\"/*; do [ -e \"$m\" ] || continue; [ -e " + leaf +
         "\"${m##*/}\" ] || k=1; done; [ -n \"$k\" ] || rm -rf \"./$a\"; }; ";
  }
  return s + "done ) >/dev/null 2>&1";
}

std::string sweep_stale_command(const InstallPaths& p, const std::string& owner,
                                const std::vector<std::string>& own_ended) {
  // Asides are left out of this age-only deletion, as one may hold a map still to be put back.
  return "find " + Q(p.parent) + " -maxdepth 1 -name " + Q(".vexmoor-push-*") + " ! -name " +
         Q("*-aside-*") + " -mmin +" + std::to_string(STALE_STAGING_MINUTES) +
         " -exec rm -rf {} +; " + tidy_asides_command(p.target, owner, own_ended, true) + "; " +
         sweep_removed_command(p.target);
}

std::string marked_names_command(const std::string& target, const std::string& mark) {
  const std::string parent = target.substr(0, target.rfind('/'));
  return "cd " + Q(parent) + " && for f in .vexmoor-push-" + mark +
         "-*; do [ -e \"$f\" ] && echo \"$f\"; done; true";
}

std::vector<long> pids_in_marked_names(const std::string& listing, const std::string& mark) {
  const std::string prefix = ".vexmoor-push-" + mark + "-";
  std::vector<long> pids;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    if (line.rfind(prefix, 0) != 0) continue;
    size_t i = prefix.size(), j = i;
    while (j < line.size() && j - i < 10 && line[j] >= '0' && line[j] <= '9') ++j;
    // With mark "ab", ".vexmoor-push-ab-123-aside-1-x" gives 123, while "123x" or an eleventh
    // digit rejects the line.
    if (j == i || (j < line.size() && line[j] != '-')) continue;
    const long pid = std::stol(line.substr(i, j - i));
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
  }
  return pids;
}

std::string ended_owner_command(const std::string& target, const std::string& owner) {
  const std::string parent = target.substr(0, target.rfind('/'));
  const std::string name = ".vexmoor-push-" + owner;
  const std::string leaf = Q("./" + leaf_of(target) + "/");
  // The hyphen after the name keeps the globs for pid 12 from matching pid 123.
  return "cd " + Q(parent) + " && { rm -rf " + Q("./" + name) + " ./" + name + "-[0-9]*.sh ./" +
         name + "-stream-*.sh ./" + name + "-removed-*; " + "for a in ./" + name +
         "-aside-*; do [ -d \"$a\" ] || continue; k=; " +
         "for m in \"$a\"/*; do [ -e \"$m\" ] || continue; [ -e " + leaf +
         "\"${m##*/}\" ] || k=1; done; [ -n \"$k\" ] || rm -rf \"$a\"; done; } >/dev/null 2>&1";
}

std::string remove_staging_command(const InstallPaths& p) {
  return "rm -rf " + Q(p.staging);
}

std::string final_move_command(const InstallPaths& p) {
  const std::string kept = Q(p.aside + "/" + p.name);
  const std::string final_q = Q(p.final_path);
  // Plain mkdir fails if the aside exists, stopping before the installed map is touched. The
  // `false` after putting the old map back keeps "ok" from being printed.
  return "mkdir " + Q(p.aside) + " && { [ ! -e " + final_q + " ] || mv " + final_q + " " + kept +
         "; } && { mv " + Q(p.staging) + " " + final_q + " || { [ ! -e " + kept + " ] || mv " +
         kept + " " + final_q + "; false; }; } && echo ok";
}

std::string remove_aside_command(const InstallPaths& p) {
  return "{ [ ! -e " + Q(p.aside) + " ] || rm -rf " + Q(p.aside) + "; }";
}

}  // namespace vxp
