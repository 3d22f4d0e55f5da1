// What the fake headset is and how it misbehaves: its options and the state that all of its
// connections share (the link's rate, the bytes stored, the one-time cable cut). Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fakeheadset {

enum class Handshake {
  ready,         // answers the host's CNXN at once
  unauthorized,  // asks for authorisation and never accepts a key
  offline,       // never answers the host's CNXN
};

struct Options {
  int port = 0;
  std::filesystem::path sdcard;  // the host folder that is /sdcard on the headset
  std::string model = "Quest 3";
  Handshake handshake = Handshake::ready;
  bool shell_v2 = true;
  std::vector<std::string> refuse;         // glob patterns of headset paths whose SEND fails
  std::vector<std::string> readonly;       // headset folders that nothing can change
  std::optional<uint64_t> drop_after;      // cut the connection once this many file bytes came
  std::optional<uint64_t> storage;         // file bytes that fit before the storage is full
  std::optional<uint64_t> rate;            // bytes per second in each direction
  std::optional<uint64_t> stall_after;     // stop taking file bytes once this many came (once)
  std::optional<uint64_t> df_free;         // what df reports as available, whatever is stored
  bool hold_staging_move = false;          // a mv of a staging folder never ends (see main.cpp)
  bool hold_aside_removal = false;         // an rm of an aside folder never ends (see main.cpp)
  std::optional<uint64_t> cut_exec_after;  // cut the connection once exec-out sent this many
  std::optional<uint64_t>
      hold_exec_after;                     // exec-out stops sending after this many (shell_service)
  std::string wifi_address = "127.0.0.1";  // what `ip addr show wlan0` reports; tcpip listens there
};

// Parses the command line; throws std::invalid_argument with a message for the user.
Options parse_options(int argc, char** argv);

// Spaces bytes out to a given rate. Shared by every connection: one cable.
class RateLimiter {
 public:
  explicit RateLimiter(std::optional<uint64_t> bytes_per_second) : rate_(bytes_per_second) {}
  // Blocks until `n` more bytes may pass.
  void take(size_t n);

 private:
  std::optional<uint64_t> rate_;
  std::mutex mu_;
  std::chrono::steady_clock::time_point next_{};
};

class Device {
 public:
  explicit Device(Options options, std::filesystem::path fakebin)
      : options(std::move(options)),
        fakebin(std::move(fakebin)),
        link_in(this->options.rate),
        link_out(this->options.rate) {}

  // Counts file bytes that arrived by push; true once the connection is to be cut (only once
  // in the life of the device, so the host can reconnect afterwards).
  bool count_and_check_drop(uint64_t n);

  // Reserves room for `n` file bytes; false when the storage is full.
  bool reserve_storage(uint64_t n);

  // Counts bytes that an exec-out stream sent; true once the connection is to be cut (once).
  bool count_exec_and_check_cut(uint64_t n);

  // True once, when the file bytes counted so far reach the stall point.
  bool stall_now(uint64_t n);

  // "/sdcard/..." mapped into the host folder; nothing for a path elsewhere or one that
  // climbs out with "..".
  std::optional<std::filesystem::path> host_path(const std::string& headset_path) const;
  // True for a path inside one of the read-only folders.
  bool is_readonly(const std::string& headset_path) const;

  // Set by main: starts accepting adb hosts on wifi_address:port as well (the tcpip
  // service); false when that port cannot be had.
  std::function<bool(int port)> listen_tcpip;

  const Options options;
  const std::filesystem::path fakebin;  // the headset's /system/bin: sh and getprop
  RateLimiter link_in;
  RateLimiter link_out;

 private:
  std::atomic<uint64_t> received_{0};
  std::atomic<bool> dropped_{false};
  std::atomic<uint64_t> exec_sent_{0};
  std::atomic<bool> exec_cut_{false};
  std::atomic<uint64_t> stored_{0};
  std::atomic<uint64_t> stall_count_{0};
  std::atomic<bool> stalled_{false};
};

// What the headset's df prints for its storage: `free` available of `total`.
std::string df_report(uint64_t total, uint64_t free);

}  // namespace fakeheadset
