/*
 * Checks and normalises device names and addresses purely as text, without any lookup. IPv4 parts
 * and ports go through the same strict number parser, so signs, spaces and leading zeros are
 * refused alike in both.
 */
#include "headset/device_address.h"

#include <array>
#include <sstream>

namespace vxp {

namespace {

// A decimal number without sign or leading zeros, at most `max`.
std::optional<unsigned> plain_number(std::string_view s, unsigned max) {
  // Five digits at most keep v under 100000, so it cannot overflow; "0" passes, "010" does not.
  if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

std::optional<std::array<unsigned, 4>> ipv4(std::string_view s) {
  std::array<unsigned, 4> b{};
  for (size_t i = 0; i < 4; ++i) {
    // The last part takes all that remains, so "1.2.3.4.5" fails on the dot in "4.5".
    const size_t dot = i < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos) return std::nullopt;
    auto v = plain_number(s.substr(0, dot), 255);
    if (!v) return std::nullopt;
    b[i] = *v;
    s.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return b;
}

bool private_or_loopback(const std::array<unsigned, 4>& b) {
  return b[0] == 10 || b[0] == 127 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) ||
         (b[0] == 192 && b[1] == 168);
}

}  // namespace

bool valid_serial(std::string_view serial) {
  if (serial.empty() || serial.size() > MAX_SERIAL_LENGTH) return false;
  for (char c : serial) {
    // Bytes above ASCII fail whether char is signed (below ' ') or unsigned (above '~').
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

std::optional<std::string> private_address(std::string_view text, int default_port) {
  std::string_view host = text;
  std::optional<unsigned> port = static_cast<unsigned>(default_port);
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = plain_number(text.substr(colon + 1), 65535);
  }
  const auto b = ipv4(host);
  if (!b || !private_or_loopback(*b) || !port || *port == 0) return std::nullopt;
  return std::string(host) + ":" + std::to_string(*port);
}

bool is_network_serial(std::string_view serial) {
  if (serial.find("._adb-tls-connect._tcp") != std::string_view::npos) return true;
  const size_t colon = serial.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  return plain_number(serial.substr(colon + 1), 65535).has_value();
}

std::optional<std::string> inet_address(const std::string& ip_output) {
  std::istringstream in(ip_output);
  for (std::string word; in >> word;) {
    if (word != "inet") continue;
    std::string cidr;
    if (!(in >> cidr)) break;
    const std::string addr = cidr.substr(0, cidr.find('/'));
    if (ipv4(addr)) return addr;
  }
  return std::nullopt;
}

}  // namespace vxp
