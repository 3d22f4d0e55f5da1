// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "base/base64.h"

namespace vxp {

std::optional<std::string> decode_base64_groups(std::string_view groups) {
  std::string out(groups.size() / 4 * 3, '\0');
  // Goes in as the room in `out` and comes back as the number of bytes decoded.
  DWORD n = static_cast<DWORD>(out.size());
  if (!CryptStringToBinaryA(groups.data(), static_cast<DWORD>(groups.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(out.data()), &n, nullptr, nullptr)) {
    return std::nullopt;
  }
  // The count leaves padding out: "TQ==" has room for 3 and gives n = 1.
  out.resize(n);
  return out;
}

}  // namespace vxp
