// Checks of the device names and network addresses that reach adb's argument vectors from
// outside: a serial sent by the page, a host:port typed by the user, the address a headset
// reports. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vxp {

inline constexpr size_t MAX_SERIAL_LENGTH = 128;
// The port adb's wireless debugging listens on unless told otherwise.
inline constexpr int ADB_WIFI_PORT = 5555;

// True for 1 to MAX_SERIAL_LENGTH printable ASCII characters without white space.
bool valid_serial(std::string_view serial);

// "a.b.c.d:port" for a dotted IPv4 address on a private network (10/8, 172.16/12,
// 192.168/16) or on loopback (127/8), with a port from 1 to 65535; a bare address takes
// `default_port`. Nothing for anything else: host names, other addresses, leading zeros,
// signs, white space.
std::optional<std::string> private_address(std::string_view text, int default_port = ADB_WIFI_PORT);

// True when a serial names a device reached over the network rather than by USB: an adb
// TCP serial ("host:port") or a wireless-debugging service name found by mDNS.
bool is_network_serial(std::string_view serial);

// The first IPv4 address in the output of `ip -f inet addr show wlan0` ("inet a.b.c.d/n").
std::optional<std::string> inet_address(const std::string& ip_output);

}  // namespace vxp
