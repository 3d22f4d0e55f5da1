/*
 * Asks Windows for the executable's path, doubling the buffer until the name fits.
 */
#include <windows.h>

#include <filesystem>
#include <string>

#include "base/resources.h"

namespace vxp {

std::filesystem::path executable_dir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::filesystem::current_path();
    // A cut name gives n equal to the buffer's size, so only a smaller n is whole.
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf).parent_path();
    }
    buf.resize(buf.size() * 2);  // a long path: the name was cut
  }
}

}  // namespace vxp
