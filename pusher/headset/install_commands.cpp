#include "headset/install_commands.h"

#include "headset/shell_quote.h"

namespace vxp {

InstallPaths install_paths(const std::string& target, const std::string& name, long pid,
                           unsigned long install) {
  InstallPaths p;
  p.parent = target.substr(0, target.rfind('/'));
  p.staging = p.parent + "/.vexmoor-push-" + std::to_string(pid);
  p.aside = p.staging + "-old-" + std::to_string(install);
  p.final_path = target + "/" + name;
  return p;
}

std::string sweep_stale_command(const InstallPaths& p) {
  return "find " + Q(p.parent) + " -maxdepth 1 -name " + Q(".vexmoor-push-*") + " -mmin +" +
         std::to_string(STALE_STAGING_MINUTES) + " -exec rm -rf {} +";
}

std::string remove_staging_command(const InstallPaths& p) {
  return "rm -rf " + Q(p.staging);
}

std::string final_move_command(const InstallPaths& p) {
  const std::string aside = Q(p.aside);
  const std::string final_q = Q(p.final_path);
  // The aside folder's name is this install's own; should one be left over, it goes first, so
  // that the old map's rename makes it the aside folder rather than moving into it.
  return remove_aside_command(p) + " && { [ ! -e " + final_q + " ] || mv " + final_q + " " + aside +
         "; } && { mv " + Q(p.staging) + " " + final_q + " || { [ ! -e " + aside + " ] || mv " +
         aside + " " + final_q + "; false; }; } && echo ok";
}

std::string remove_aside_command(const InstallPaths& p) {
  // Nothing to start when there is nothing to remove (a new map replaced none).
  return "{ [ ! -e " + Q(p.aside) + " ] || rm -rf " + Q(p.aside) + "; }";
}

}  // namespace vxp
