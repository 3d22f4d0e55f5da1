// SHA-1 and base64 on the platform's crypto library (OpenSSL here, BCrypt and CryptoAPI in the
// Windows build, which runs this file too). The digests were computed with sha1sum.
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "base/sha1.h"

namespace vxp {
namespace {

std::string sha1_of(const std::string& bytes, size_t piece) {
  Sha1 sha;
  for (size_t i = 0; i < bytes.size(); i += piece)
    sha.add(std::string_view(bytes).substr(i, piece));
  return sha.hex();
}

TEST(Sha1, KnownDigestsWholeAndInPieces) {
  struct Case {
    std::string bytes;
    const char* digest;
  };
  const Case cases[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"The quick brown fox jumps over the lazy dog", "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {std::string("\x00\xff\n\r", 4), "AA5A89C487E2D9AB2D058AE377EBA9B351A0559C"},
      {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    EXPECT_EQ(sha1_of(c.bytes, c.bytes.size() + 1), c.digest);
    // Pieces that do not line up with the 64-byte blocks.
    EXPECT_EQ(sha1_of(c.bytes, 7), c.digest);
  }
}

TEST(Base64, DecodesAndRefuses) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"\n", std::string()},
      {"aGk=\n", "hi"},
      {"aGVs\nbG8=\n", "hello"},
      {"aGVsbG8h", "hello!"},
      {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"abc", std::nullopt},
      {"a!b=", std::nullopt},
      {"ab=c", std::nullopt},
      {"a===", std::nullopt},
      {"aGk=aGk=", std::nullopt},
      {"aGk-", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_base64(c.text), c.bytes) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace vxp
