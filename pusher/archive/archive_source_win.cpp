// Windows: libzip's own wide-character file source, so names outside the ANSI code page open.
#include <system_error>

#include "archive/archive_source.h"

namespace vxp {

zip_source_t* archive_source(const std::filesystem::path& path) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_win32w_create(path.c_str(), 0, -1, &error);
  const int system_code = zip_error_code_system(&error);
  zip_error_fini(&error);
  if (src == nullptr) {
    throw std::system_error(system_code, std::system_category(), "open archive");
  }
  return src;
}

}  // namespace vxp

namespace vxp {

zip_source_t* new_archive_source(const std::filesystem::path& path) {
  return archive_source(path);  // the wide-character file source writes as well
}

}  // namespace vxp
