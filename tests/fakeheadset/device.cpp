/*
 * Parses the command line and keeps the counters behind the simulated faults. Connections report
 * the bytes they move, and Device answers when a cut, a stall or full storage is due. The counters
 * are atomic and shared by all connections, so a limit applies to the sum over them, and an
 * exchange on a flag lets just one caller trigger a one-time fault. The path functions work on the
 * text of a path and do not look at the disk.
 */
#include "device.h"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace fakeheadset {

namespace fs = std::filesystem;

namespace {

uint64_t parse_count(const std::string& name, const std::string& v) {
  size_t used = 0;
  uint64_t n = 0;
  try {
    n = std::stoull(v, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The whole text must be used: "12x" stops after 2 of 3 characters and is refused. Empty text
  // and numbers too large for the type throw inside stoull and end up here with 0 used.
  if (used == 0 || used != v.size()) throw std::invalid_argument(name + " needs a number");
  return n;
}

}  // namespace

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      // Moves the loop's own index on, so the value is not taken for an option in the next round.
      return argv[++i];
    };
    if (a == "--port") {
      o.port = static_cast<int>(parse_count(a, value()));
    } else if (a == "--sdcard") {
      o.sdcard = value();
    } else if (a == "--model") {
      o.model = value();
    } else if (a == "--profile") {
      const std::string p = value();
      if (p == "ready") {
        o.handshake = Handshake::ready;
      } else if (p == "unauthorized") {
        o.handshake = Handshake::unauthorized;
      } else if (p == "offline") {
        o.handshake = Handshake::offline;
      } else {
        throw std::invalid_argument("unknown profile " + p);
      }
    } else if (a == "--no-shell-v2") {
      o.shell_v2 = false;
    } else if (a == "--refuse") {
      o.refuse.push_back(value());
    } else if (a == "--readonly") {
      // Stored in the normal form that is_readonly gives the path it checks; "/sdcard/a/../b" is
      // kept as "/sdcard/b".
      o.readonly.push_back(fs::path(value()).lexically_normal().string());
    } else if (a == "--drop-after") {
      o.drop_after = parse_count(a, value());
    } else if (a == "--storage") {
      o.storage = parse_count(a, value());
    } else if (a == "--stall-after") {
      o.stall_after = parse_count(a, value());
    } else if (a == "--df-free") {
      o.df_free = parse_count(a, value());
    } else if (a == "--cut-exec-after") {
      o.cut_exec_after = parse_count(a, value());
    } else if (a == "--hold-exec-after") {
      o.hold_exec_after = parse_count(a, value());
    } else if (a == "--hold-staging-move") {
      o.hold_staging_move = true;
    } else if (a == "--hold-aside-removal") {
      o.hold_aside_removal = true;
    } else if (a == "--wifi-address") {
      o.wifi_address = value();
    } else if (a == "--rate") {
      o.rate = parse_count(a, value());
      // The limiter divides by the rate.
      if (*o.rate == 0) throw std::invalid_argument("--rate must be above 0");
    } else {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  if (o.sdcard.empty()) throw std::invalid_argument("--sdcard is required");
  return o;
}

// next_ is the moment when the link is free again, and each caller books its time after it. At
// 1000000 bytes per second, 65536 bytes take 65.536 ms, and a second caller arriving at the same
// time waits 131.072 ms.
void RateLimiter::take(size_t n) {
  if (!rate_ || n == 0) return;
  std::chrono::steady_clock::time_point until;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    // Idle time is not saved up, so a pause does not allow a burst afterwards.
    if (next_ < now) next_ = now;
    next_ += std::chrono::nanoseconds(static_cast<int64_t>(n * 1e9 / double(*rate_)));
    until = next_;
  }
  // Sleeps without the lock so that other threads can book their turn meanwhile.
  std::this_thread::sleep_until(until);
}

bool Device::count_and_check_drop(uint64_t n) {
  // The sum comes from the atomic addition itself, so two threads cannot see the same total. With
  // a limit of 1000, the second of two 600-byte chunks reaches 1200 and gets true; later calls get
  // false.
  const uint64_t total = received_ += n;
  if (!options.drop_after || total < *options.drop_after) return false;
  return !dropped_.exchange(true);
}

bool Device::count_exec_and_check_cut(uint64_t n) {
  const uint64_t total = exec_sent_ += n;
  if (!options.cut_exec_after || total < *options.cut_exec_after) return false;
  return !exec_cut_.exchange(true);
}

bool Device::reserve_storage(uint64_t n) {
  if (!options.storage) return true;
  // Books first and takes the booking back if it does not fit. With room for 1000 and 800 stored,
  // 300 more is refused and the count returns to 800, while 200 fills the storage exactly and is
  // accepted.
  const uint64_t after = stored_ += n;
  if (after > *options.storage) {
    stored_ -= n;
    return false;
  }
  // The headset's df reads what is left from its /system/bin.
  if (!options.df_free) {
    std::ofstream(fakebin / ".df") << df_report(*options.storage, *options.storage - after);
  }
  return true;
}

bool Device::stall_now(uint64_t n) {
  if (!options.stall_after || stalled_) return false;
  // Counting stops once the stall has happened.
  if ((stall_count_ += n) < *options.stall_after) return false;
  return !stalled_.exchange(true);
}

std::string df_report(uint64_t total, uint64_t free) {
  // `free` may exceed `total` when it is set by option, and the unsigned difference would wrap
  // around, so used is then 0. For a total of 1048576 and 262144 free, the line shows 1024, 768
  // and 256 blocks and 75%.
  const uint64_t used = total > free ? total - free : 0;
  return "Filesystem     1K-blocks    Used Available Use% Mounted on\n"
         "/dev/fuse " +
         std::to_string(total / 1024) + " " + std::to_string(used / 1024) + " " +
         std::to_string(free / 1024) + " " + std::to_string(total ? used * 100 / total : 0) +
         "% /storage/emulated\n";
}

bool Device::is_readonly(const std::string& headset_path) const {
  const std::string p = fs::path(headset_path).lexically_normal().string();
  for (const auto& ro : options.readonly) {
    // The added "/" keeps a read-only "/sdcard/Music" from covering "/sdcard/Musical".
    if (p == ro || p.rfind(ro + "/", 0) == 0) return true;
  }
  return false;
}

std::optional<fs::path> Device::host_path(const std::string& headset_path) const {
  // Normalising resolves ".." first: "/sdcard/a/../b" maps to b in the host folder, while
  // "/sdcard/../etc" becomes "/etc" and is refused below.
  const fs::path p = fs::path(headset_path).lexically_normal();
  auto it = p.begin();
  if (it == p.end() || *it != "/") return std::nullopt;
  if (++it == p.end() || *it != "sdcard") return std::nullopt;
  fs::path out = options.sdcard;
  for (++it; it != p.end(); ++it) {
    if (*it == "..") return std::nullopt;
    // A trailing slash gives an empty last component, which is left out.
    if (!it->empty()) out /= *it;
  }
  return out;
}

}  // namespace fakeheadset
