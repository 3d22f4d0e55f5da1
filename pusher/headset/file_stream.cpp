#include "headset/file_stream.h"

#include <atomic>
#include <fstream>

#include "base/temp_folder.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "headset/shell_quote.h"
#include "headset/staging_owner.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

// Names per tar, in bytes of its command line: well below the 128 KiB a single argument and
// the 2 MiB all of them may take on the headset.
constexpr size_t NAMES_PER_TAR = 96 * 1024;

// The reader gave up: adb is stopped by throwing out of its output callback.
struct ReaderGone {};

std::string script_name(const std::string& dir) {
  static std::atomic<unsigned> count{0};
  return dir + "/.vexmoor-push-" + staging_owner() + "-stream-" + std::to_string(++count) + ".sh";
}

}  // namespace

std::string tar_script(const std::vector<StreamedFile>& files) {
  std::string script;
  std::string root, words;
  auto flush = [&] {
    if (!words.empty()) script += "tar -cf - -C " + Q(root) + words + " 2>/dev/null\n";
    words.clear();
  };
  for (const auto& f : files) {
    if (f.root != root || words.size() > NAMES_PER_TAR) flush();
    root = f.root;
    // "./" first: a name that begins with "-" is no option. (Appended piece by piece: MinGW's
    // GCC at -O3 warns of a false overlap in "./" + path.)
    std::string path = "./";
    path.append(f.path);
    words.append(" ").append(Q(path));
  }
  flush();
  return script;
}

HeadsetFileStream::HeadsetFileStream(const HeadsetBridge& bridge, const fs::path& temp_dir,
                                     const std::string& script_dir, std::vector<StreamedFile> files,
                                     StreamLimits limits)
    : bridge_(bridge),
      files_(std::move(files)),
      script_(script_name(script_dir)),
      pipe_(limits.buffer),
      tar_([this](char* out, size_t n) { return pipe_.read(out, n); }) {
  {
    TempFolder tmp("vxpush-stream-", temp_dir);
    const fs::path local = tmp.path() / "stream.sh";
    std::ofstream(local, std::ios::binary) << tar_script(files_);
    const AdbResult pushed = bridge_.run({"push", utf8_of(local), script_});
    if (pushed.returncode != 0) {
      throw FileStreamError("the headset took no script: " + trim(pushed.std_err + pushed.std_out));
    }
  }
  RunOptions options(std::chrono::hours(24 * 7));
  options.idle_timeout = limits.stall;
  options.keep_output = false;
  options.cancel = &stopped_;
  options.on_output = [this](std::string_view piece) {
    if (!pipe_.write(piece)) throw ReaderGone{};
  };
  const std::string command = "sh " + Q(script_) + "; rm -f " + Q(script_);
  adb_ = std::thread([this, options, command] {
    std::string error;
    try {
      const AdbResult r = bridge_.run({"exec-out", command}, options);
      if (r.returncode != 0) error = "adb: " + trim(r.std_err);
    } catch (const ReaderGone&) {
      error = "stopped";
    } catch (const ProcessCancelled&) {
      error = "stopped";
    } catch (const AdbTimeout&) {
      error = "the headset sent nothing for too long";
    } catch (const std::exception& e) {
      error = e.what();
    }
    pipe_.close_write(error);
  });
}

HeadsetFileStream::~HeadsetFileStream() {
  stopped_.cancel();  // adb may be waiting for a headset that sends nothing
  pipe_.close_read();
  adb_.join();
  // A stream stopped early leaves its script behind: remove it (best effort, briefly).
  if (pipe_.write_error().empty()) return;
  try {
    bridge_.run({"shell", "rm -f " + Q(script_)}, std::chrono::seconds(5));
  } catch (...) {
  }
}

std::string HeadsetFileStream::broken() const {
  const std::string why = pipe_.write_error();
  return "the headset's stream broke off (the link to the headset was lost?)" +
         (why.empty() ? std::string() : ": " + why);
}

void HeadsetFileStream::open(size_t index) {
  if (index != next_ || index >= files_.size()) throw FileStreamError("files out of order");
  std::optional<TarMember> m;
  try {
    m = tar_.next();
  } catch (const TarError&) {
    throw FileStreamError(broken());
  }
  if (!m) throw FileStreamError(broken());
  const StreamedFile& f = files_[index];
  if (m->name != f.path || m->size != f.size) {
    throw FileStreamError("the headset's files changed during the backup (" + f.path +
                          "): try again");
  }
  ++next_;
}

size_t HeadsetFileStream::read(char* out, size_t n) {
  try {
    return tar_.read(out, n);
  } catch (const TarError&) {
    throw FileStreamError(broken());
  }
}

}  // namespace vxp
