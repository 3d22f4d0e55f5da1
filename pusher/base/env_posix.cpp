/*
 * Takes the variable's bytes as the path unchanged, with no conversion of encoding.
 */
#include <cstdlib>

#include "base/env.h"

namespace vxp {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::filesystem::path(v);
}

}  // namespace vxp
