/*
 * Converts adb messages to and from bytes, shifting each number by hand so that the layout is
 * little-endian on any host.
 */
#include "wire.h"

namespace fakeheadset {

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t get_u32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string encode(const Message& m) {
  std::string out;
  out.reserve(HEADER_SIZE + m.data.size());
  put_u32(out, m.command);
  put_u32(out, m.arg0);
  put_u32(out, m.arg1);
  put_u32(out, static_cast<uint32_t>(m.data.size()));
  put_u32(out, 0);  // checksum, unused since A_VERSION
  put_u32(out, m.command ^ 0xffffffffu);
  out += m.data;
  return out;
}

// The 64-bit result keeps -1 apart from every 32-bit length. The length is not limited here, and
// m.data is left untouched.
int64_t decode_header(const unsigned char* h, Message& m) {
  m.command = get_u32(h);
  m.arg0 = get_u32(h + 4);
  m.arg1 = get_u32(h + 8);
  if (get_u32(h + 20) != (m.command ^ 0xffffffffu)) return -1;
  return get_u32(h + 12);
}

}  // namespace fakeheadset
