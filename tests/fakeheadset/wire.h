// The adb transport's messages: a 24-byte little-endian header, then the payload.
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fakeheadset {

inline constexpr uint32_t A_CNXN = 0x4e584e43;
inline constexpr uint32_t A_AUTH = 0x48545541;
inline constexpr uint32_t A_OPEN = 0x4e45504f;
inline constexpr uint32_t A_OKAY = 0x59414b4f;
inline constexpr uint32_t A_WRTE = 0x45545257;
inline constexpr uint32_t A_CLSE = 0x45534c43;

// From this version on neither side checks the payload checksum.
inline constexpr uint32_t A_VERSION = 0x01000001;
inline constexpr uint32_t MAX_PAYLOAD = 256 * 1024;
inline constexpr size_t HEADER_SIZE = 24;

inline constexpr uint32_t AUTH_TOKEN = 1;
inline constexpr uint32_t AUTH_SIGNATURE = 2;
inline constexpr uint32_t AUTH_RSAPUBLICKEY = 3;

struct Message {
  uint32_t command = 0;
  uint32_t arg0 = 0;
  uint32_t arg1 = 0;
  std::string data;
};

// Header and payload, ready to send.
std::string encode(const Message& m);

// Reads a header; returns the payload length, or -1 when the magic does not match.
int64_t decode_header(const unsigned char* header, Message& m);

void put_u32(std::string& out, uint32_t v);
uint32_t get_u32(const unsigned char* p);
inline uint32_t get_u32(std::string_view s, size_t at = 0) {
  return get_u32(reinterpret_cast<const unsigned char*>(s.data()) + at);
}

}  // namespace fakeheadset
