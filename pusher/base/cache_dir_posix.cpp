#include "base/cache_dir.h"
#include "base/env.h"
#include "base/home.h"

namespace vxp {

std::filesystem::path user_cache_dir() {
  // A relative XDG_CACHE_HOME is invalid and ignored, as the base directory rules say.
  if (auto v = env_path("XDG_CACHE_HOME"); v && v->is_absolute()) return *v / "vexmoor-push";
  return home_dir() / ".cache" / "vexmoor-push";
}

}  // namespace vxp
