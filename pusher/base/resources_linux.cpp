/*
 * Follows the /proc/self/exe link to the running executable, with the current folder as the
 * fallback.
 */
#include <climits>
#include <filesystem>
#include <system_error>

#include "base/resources.h"

namespace vxp {

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

}  // namespace vxp
