#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/home.h"

namespace vxp {

std::filesystem::path home_dir() {
  // HOME first, as the shell does; the password database when it is unset.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace vxp
