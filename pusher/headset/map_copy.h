// The map copy: `adb push` of a host folder into the staging folder, read through a terminal
// so that adb prints its progress, with a time limit that fits the map's size. Stateless;
// safe to call from many threads (each call runs its own child).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "headset/adb.h"

namespace vxp {

// The regular files below a host folder, by their path relative to it ("/"-separated).
struct FolderFiles {
  std::map<std::string, uint64_t> sizes;
  uint64_t total = 0;
};
FolderFiles list_folder_files(const std::filesystem::path& folder);

struct CopyLimits {
  std::chrono::milliseconds stall{std::chrono::seconds(60)};  // no progress for this long
  std::chrono::milliseconds base{std::chrono::seconds(300)};  // the ceiling for an empty map
  uint64_t slowest_rate = 1'000'000;                          // bytes per second, for the ceiling
  // The longest a copy of `bytes` may take: `base` plus the time at `slowest_rate`.
  std::chrono::milliseconds ceiling(uint64_t bytes) const;
};

// Reads what adb push prints on a terminal: lines such as "[ 42%] /sdcard/x/song.egg: 67%"
// (a folder) or "[ 42%] /sdcard/x.bin" (one file), each ended by a carriage return and an
// erase-line sequence, into the bytes copied so far. Not thread-safe.
class PushProgress {
 public:
  // `dest` is the headset folder the files of `files` go to.
  PushProgress(const std::string& dest, const FolderFiles& files);
  // Takes more output; true when the count of bytes copied went up.
  bool feed(std::string_view output);
  uint64_t done_bytes() const { return done_; }

 private:
  void line(std::string_view text);

  std::map<std::string, uint64_t> by_dest_;
  uint64_t total_;
  std::string partial_;
  std::string current_;           // the file adb is sending
  uint64_t finished_before_ = 0;  // bytes of the files sent before it
  uint64_t done_ = 0;
};

// Runs "push <folder> <staging>" through `bridge`, calling `on_progress(done, total)` from the
// calling thread as bytes arrive. Throws AdbTimeout when no progress came for `limits.stall`
// (only where the runner has terminals: through a pipe adb reports no progress) or the
// ceiling for the map's size passed, ProcessCancelled once `cancel` is set, AdbStartError when
// adb does not start. The output comes back with adb's terminal sequences removed.
AdbResult copy_map(const HeadsetBridge& bridge, const std::filesystem::path& folder,
                   const std::string& staging, const FolderFiles& files, const CopyLimits& limits,
                   const std::function<void(uint64_t done, uint64_t total)>& on_progress,
                   const CancelFlag* cancel = nullptr);

// Bytes free on the headset's file system that holds `path`, from the headset's own df;
// nothing when its answer cannot be read. Failures of the run pass to the caller.
std::optional<uint64_t> free_space(const HeadsetBridge& bridge, const std::string& path);
// The "Available" figure of the last line of `df -Pk` output, in bytes.
std::optional<uint64_t> df_available(const std::string& output);

// "ESC[K" and other CSI sequences removed.
std::string strip_terminal_sequences(std::string_view text);

}  // namespace vxp
