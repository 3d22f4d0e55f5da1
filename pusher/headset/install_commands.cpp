#include "headset/install_commands.h"

#include "headset/removed_maps.h"
#include "headset/shell_quote.h"

namespace vxp {

namespace {

std::string leaf_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

InstallPaths install_paths(const std::string& target, const std::string& name, long pid,
                           unsigned long install, const std::string& tag) {
  InstallPaths p;
  p.target = target;
  p.name = name;
  p.parent = target.substr(0, target.rfind('/'));
  p.staging = p.parent + "/.vexmoor-push-" + std::to_string(pid);
  p.aside = p.staging + "-aside-" + std::to_string(install) + "-" + tag;
  p.final_path = target + "/" + name;
  return p;
}

std::string tidy_asides_command(const std::string& target, long pid, bool own_move_under_way,
                                bool sweep) {
  const std::string parent = target.substr(0, target.rfind('/'));
  const std::string leaf = Q("./" + leaf_of(target) + "/");
  const std::string own = ".vexmoor-push-" + std::to_string(pid) + "-aside-*";
  auto older_than = [](int minutes) {
    return "[ -n \"$(find \"./$a\" -maxdepth 0 -mmin +" + std::to_string(minutes) + ")\" ]";
  };
  std::string s = "( cd " + Q(parent) + " && for a in .vexmoor-push-*-aside-*; do " +
                  "[ -d \"./$a\" ] || continue; case \"$a\" in " + own + ") " +
                  (own_move_under_way ? "continue" : ":") + " ;; *) " +
                  older_than(FOREIGN_ASIDE_MINUTES) + " || continue ;; esac; " +
                  "for m in \"./$a\"/*; do [ -e \"$m\" ] || continue; f=" + leaf +
                  "\"${m##*/}\"; [ -e \"$f\" ] || mv \"$m\" \"$f\"; done; rmdir \"./$a\"; ";
  if (sweep) {
    s += "[ -d \"./$a\" ] && " + older_than(STALE_STAGING_MINUTES) +
         " && { k=; for m in \"./$a\"/*; do [ -e \"$m\" ] || continue; [ -e " + leaf +
         "\"${m##*/}\" ] || k=1; done; [ -n \"$k\" ] || rm -rf \"./$a\"; }; ";
  }
  return s + "done ) >/dev/null 2>&1";
}

std::string sweep_stale_command(const InstallPaths& p, long pid, bool own_move_under_way) {
  return "find " + Q(p.parent) + " -maxdepth 1 -name " + Q(".vexmoor-push-*") + " ! -name " +
         Q("*-aside-*") + " -mmin +" + std::to_string(STALE_STAGING_MINUTES) +
         " -exec rm -rf {} +; " + tidy_asides_command(p.target, pid, own_move_under_way, true) +
         "; " + sweep_removed_command(p.target);
}

std::string remove_staging_command(const InstallPaths& p) {
  return "rm -rf " + Q(p.staging);
}

std::string final_move_command(const InstallPaths& p) {
  const std::string kept = Q(p.aside + "/" + p.name);
  const std::string final_q = Q(p.final_path);
  return "mkdir " + Q(p.aside) + " && { [ ! -e " + final_q + " ] || mv " + final_q + " " + kept +
         "; } && { mv " + Q(p.staging) + " " + final_q + " || { [ ! -e " + kept + " ] || mv " +
         kept + " " + final_q + "; false; }; } && echo ok";
}

std::string remove_aside_command(const InstallPaths& p) {
  return "{ [ ! -e " + Q(p.aside) + " ] || rm -rf " + Q(p.aside) + "; }";
}

}  // namespace vxp
