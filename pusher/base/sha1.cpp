/*
 * Writes each byte as two hex digits, high half first: 0xA5 gives "A5".
 */
#include "base/sha1.h"

namespace vxp {

std::string upper_hex(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

}  // namespace vxp
