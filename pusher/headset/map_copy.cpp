/*
 * Copies a host folder to the headset with one adb push and turns adb's terminal output into a
 * byte count. The listed file sizes feed both the time limit and the progress: each piece of
 * output goes through PushProgress, which cuts it into lines and works out the bytes from the
 * percentages in them. Free space is read separately, from the text df prints.
 */
#include "headset/map_copy.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>
#include <vector>

#include "base/utf8_path.h"
#include "headset/shell_quote.h"

namespace vxp {

namespace fs = std::filesystem;

FolderFiles list_folder_files(const fs::path& folder) {
  FolderFiles out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    const uint64_t size = e.file_size();
    // The "/" form on every host, since PushProgress matches these names against the headset paths
    // adb prints.
    const std::u8string rel = e.path().lexically_relative(folder).generic_u8string();
    out.sizes[std::string(rel.begin(), rel.end())] = size;
    out.total += size;
  }
  return out;
}

std::chrono::milliseconds CopyLimits::ceiling(uint64_t bytes) const {
  // A rate of 0 would divide by zero below.
  const uint64_t rate = std::max<uint64_t>(slowest_rate, 1);
  // Whole seconds and the remainder are worked out apart, so bytes is never multiplied by 1000 and
  // cannot overflow there. At 1,000,000 bytes per second, 2,500,000 bytes give 2000 + 500 ms on
  // top of base.
  return base + std::chrono::milliseconds(bytes / rate * 1000 + bytes % rate * 1000 / rate);
}

std::string strip_terminal_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // CSI: parameters and intermediates, then one final byte in @..~.
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= '@' && text[j] <= '~')) ++j;
      // Lands on the final byte, which the loop's ++i then steps over. A sequence cut off by the
      // end of the text drops everything left.
      i = j;
      continue;
    }
    out += text[i];
  }
  return out;
}

PushProgress::PushProgress(const std::string& dest, const FolderFiles& files)
    : total_(files.total) {
  for (const auto& [rel, size] : files.sizes) by_dest_[dest + "/" + rel] = size;
}

bool PushProgress::feed(std::string_view output) {
  const uint64_t before = done_;
  for (char c : output) {
    // partial_ outlives the call, so a line split over two pieces of output is still read whole.
    if (c != '\r' && c != '\n') partial_ += c;
    // adb ends each progress line with an erase-to-end-of-line, before the next one's CR.
    const bool erased =
        partial_.size() >= 3 && partial_.compare(partial_.size() - 3, 3, "\x1b[K") == 0;
    if (c == '\r' || c == '\n' || erased) {
      // The CR that follows an erase ends an empty line, which line() ignores as too short.
      line(partial_);
      partial_.clear();
    }
  }
  return done_ > before;
}

namespace {

// "NN" before a "%" at the end of `text`, if it ends so.
std::optional<unsigned> trailing_percent(std::string_view text, size_t& start) {
  if (text.empty() || text.back() != '%') return std::nullopt;
  size_t i = text.size() - 1;
  while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') --i;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(text.data() + i, text.data() + text.size() - 1, v);
  // A "%" with no digits before it fails here too, as does a share above 100.
  if (ec != std::errc() || p != text.data() + text.size() - 1 || v > 100) return std::nullopt;
  start = i;
  return v;
}

}  // namespace

void PushProgress::line(std::string_view raw) {
  const std::string text = strip_terminal_sequences(raw);
  std::string_view t = text;
  // "[ 42%] " first: the share of the whole copy.
  if (t.size() < 7 || t[0] != '[') return;
  const size_t close = t.find("] ");
  if (close == std::string_view::npos) return;
  std::string_view head = t.substr(1, close - 1);
  while (!head.empty() && head.front() == ' ') head.remove_prefix(1);
  size_t unused = 0;
  const auto overall = trailing_percent(head, unused);
  // Digits must fill the brackets: a start other than 0 means other text stood before them.
  if (!overall || unused != 0) return;
  std::string_view rest = t.substr(close + 2);

  // Then the file, and for a folder ": 67%", its own share.
  std::string_view path = rest;
  std::optional<unsigned> own;
  size_t start = 0;
  if (auto p = trailing_percent(rest, start);
      p && start >= 2 && rest.substr(start - 2, 2) == ": ") {
    own = p;
    path = rest.substr(0, start - 2);
  }
  // The coarse figure, in steps of one percent of the whole copy; it stands when the line names no
  // known file or gives no share of its own.
  uint64_t done = *overall * total_ / 100;
  if (auto it = by_dest_.find(std::string(path)); it != by_dest_.end() && own) {
    if (current_ != it->first) {
      // A new path means the previous file is through, so its full size counts from now on. On the
      // first file current_ is empty and nothing is added.
      if (auto prev = by_dest_.find(current_); prev != by_dest_.end()) {
        finished_before_ += prev->second;
      }
      current_ = it->first;
    }
    // With files of 100 and 300 bytes, the second at 50% gives 100 + 150 = 250.
    done = finished_before_ + *own * it->second / 100;
  }
  // The count never falls, even when the finer figure comes out below an earlier coarse one, and
  // never passes the total.
  done_ = std::max(done_, std::min(done, total_));
}

std::optional<uint64_t> df_available(const std::string& output) {
  std::istringstream in(output);
  uint64_t unit = 0;
  std::optional<uint64_t> available;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> f;
    for (std::string w; words >> w;) f.push_back(w);
    if (f.size() < 2) continue;
    if (f[1].find("-blocks") != std::string::npos) {  // "1K-blocks", "1024-blocks", "512-blocks"
      const std::string n = f[1].substr(0, f[1].find("-blocks"));
      unit = n == "1K" ? 1024 : std::strtoull(n.c_str(), nullptr, 10);
      continue;
    }
    // The capacity ("12%") follows the figure; names before it may hold spaces.
    for (size_t i = f.size(); i-- > 2;) {
      // Searched from the right: in "/dev/x 1000 400 600 40% /sdcard" the word before "40%" is
      // 600, which at 1024-byte blocks makes 614400 bytes. A later line's figure replaces an
      // earlier one.
      if (f[i].size() < 2 || f[i].back() != '%') continue;
      const std::string& a = f[i - 1];
      uint64_t v = 0;
      auto [p, ec] = std::from_chars(a.data(), a.data() + a.size(), v);
      if (ec == std::errc() && p == a.data() + a.size()) available = v;
      break;
    }
  }
  // Without a readable header the block size is unknown, so the figure alone is no answer.
  if (!available || unit == 0) return std::nullopt;
  return *available * unit;
}

std::optional<uint64_t> free_space(const HeadsetBridge& bridge, const std::string& path) {
  return df_available(bridge.run({"shell", "df -Pk " + Q(path)}).std_out);
}

AdbResult copy_map(const HeadsetBridge& bridge, const fs::path& folder, const std::string& staging,
                   const FolderFiles& files, const CopyLimits& limits,
                   const std::function<void(uint64_t, uint64_t)>& on_progress,
                   const CancelFlag* cancel) {
  PushProgress progress(staging, files);
  RunOptions run(limits.ceiling(files.total));
  run.cancel = cancel;
  // On a terminal adb prints a line for every chunk it sends, so silence means no bytes are
  // moving. Through a pipe (Windows) it prints nothing before the end: the ceiling alone holds.
  run.output_to_terminal = true;
  if (bridge.has_terminal()) run.idle_timeout = limits.stall;
  run.on_output = [&](std::string_view piece) {
    // feed() comes first in the condition, so output is parsed even when on_progress is empty.
    if (progress.feed(piece) && on_progress) on_progress(progress.done_bytes(), files.total);
  };
  AdbResult r = bridge.run({"push", utf8_of(folder), staging}, run);
  r.std_out = strip_terminal_sequences(r.std_out);
  return r;
}

}  // namespace vxp
