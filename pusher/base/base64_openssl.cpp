/*
 * Decodes whole base64 groups with OpenSSL, then cuts off the bytes that only stand for padding.
 */
#include <openssl/evp.h>

#include "base/base64.h"

namespace vxp {

std::optional<std::string> decode_base64_groups(std::string_view groups) {
  std::string out(groups.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(groups.data()),
                                static_cast<int>(groups.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t pad = 0;
  // "TQ==" decodes to n = 3 with pad = 2, which leaves the single byte "M".
  if (groups.back() == '=') ++pad;
  if (groups[groups.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace vxp
