#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "base/temp_folder.h"

namespace vxp {

std::filesystem::path make_private_folder(const std::filesystem::path& parent,
                                          const std::string& prefix) {
  std::string tmpl = (parent / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) {  // mode 0700: private to the user
    throw std::system_error(errno, std::generic_category(), "work folder");
  }
  return tmpl;
}

}  // namespace vxp
