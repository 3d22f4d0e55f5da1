// Files of the headset streamed to the host in one `adb exec-out`: a script copied over runs
// tar over exactly the files asked for, in their order, and its output is read as it arrives
// on a thread of its own into a bounded pipe, from which the caller reads file after file.
// Names travel byte for byte in the tar headers; the bytes are never held whole on the host.
// One stream belongs to one reading thread; the destructor stops adb and waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/cancel_flag.h"
#include "headset/adb.h"
#include "headset/byte_pipe.h"
#include "headset/tar_reader.h"

namespace vxp {

// One file to stream: `path` below the headset folder `root`, and its size as a scan saw it.
struct StreamedFile {
  std::string root;
  std::string path;
  uint64_t size = 0;
};

// The stream broke off (the link was cut, adb failed or stalled) or its files are not the
// ones asked for (one changed since it was listed).
class FileStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The script's text: one tar of each run of files with the same root, a few hundred KiB of
// names at most per tar (the headset's limit on a command's arguments), its errors silenced
// (exec-out mixes them into the stream).
std::string tar_script(const std::vector<StreamedFile>& files);

struct StreamLimits {
  std::chrono::milliseconds stall{std::chrono::seconds(60)};  // no byte for this long: broken
  size_t buffer = 8 << 20;                                    // bytes in flight on the host
};

class HeadsetFileStream {
 public:
  // Copies the script beside `script_dir` on the headset (a folder there) through a file in
  // `temp_dir`, and starts the stream. Throws FileStreamError when the script cannot be copied.
  HeadsetFileStream(const HeadsetBridge& bridge, const std::filesystem::path& temp_dir,
                    const std::string& script_dir, std::vector<StreamedFile> files,
                    StreamLimits limits = {});
  ~HeadsetFileStream();
  HeadsetFileStream(const HeadsetFileStream&) = delete;
  HeadsetFileStream& operator=(const HeadsetFileStream&) = delete;

  // Moves on to file `index`, which must be the next one: throws FileStreamError unless the
  // stream's next file is that very name and size.
  void open(size_t index);
  // Up to `n` bytes of the file opened; 0 at its end. Throws FileStreamError when the stream
  // broke off inside it.
  size_t read(char* out, size_t n);

  // From any thread: the stream ends now; a read waiting in the reading thread fails.
  void stop() {
    stopped_.cancel();
    pipe_.cancel("stopped");
  }

  const std::vector<StreamedFile>& files() const { return files_; }

 private:
  // Why the stream ended early, in words.
  std::string broken() const;

  const HeadsetBridge& bridge_;
  std::vector<StreamedFile> files_;
  std::string script_;  // its path on the headset
  BytePipe pipe_;
  TarReader tar_;
  size_t next_ = 0;
  CancelFlag stopped_;  // ends the adb run
  std::thread adb_;     // runs exec-out; ended by the destructor
};

}  // namespace vxp
