/*
 * Creates the folder with mkdtemp, which picks the name and makes the folder in one step.
 */
#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "base/temp_folder.h"

namespace vxp {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix, const fs::path& parent) {
  std::string tmpl = ((parent.empty() ? fs::temp_directory_path() : parent) / prefix).string();
  tmpl += "XXXXXX";
  if (!::mkdtemp(tmpl.data())) {  // mode 0700
    throw std::system_error(errno, std::generic_category(), "temporary folder");
  }
  // mkdtemp has written the chosen name over the X's.
  path_ = tmpl;
}

TempFolder::~TempFolder() {
  // With an error code, remove_all reports failures without throwing from the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace vxp
