#include "base/config_dir.h"
#include "base/env.h"
#include "base/home.h"

namespace vxp {

std::filesystem::path config_dir() {
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
  if (auto v = env_path("XDG_CONFIG_HOME"); v && v->is_absolute()) return *v / "vexmoor-push";
  return home_dir() / ".config" / "vexmoor-push";
}

}  // namespace vxp
