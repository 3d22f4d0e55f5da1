/*
 * Lists, reads, replaces and removes playlist files in one headset folder by sending shell command
 * lines through the bridge. Apart from a push, the outcome is judged by lines the commands print,
 * not by adb's exit status. A scan gives names and sizes, and reading relies on those sizes to cut
 * one stream back into files. Scripts and new playlists both enter the folder under hidden names,
 * which the scan's name check leaves out.
 */
#include "headset/playlist_folder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "base/temp_folder.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "headset/map_list.h"
#include "headset/process.h"
#include "headset/shell_quote.h"
#include "headset/staging_owner.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

bool digits(const std::string& s) {
  // The empty string needs its own test, since find_first_not_of finds no wrong character in it.
  return !s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == std::string::npos;
}

bool ends_with_ignoring_case(const std::string& s, const std::string& end) {
  // The length test must come first: for a shorter name the subtraction would wrap round.
  return s.size() >= end.size() && same_ignoring_case(s.substr(s.size() - end.size()), end);
}

// A file of the folder as a command word: "./" first, so that no name is read as an option.
std::string here(const std::string& name) {
  return Q("./" + name);
}

// The text adb said about a failed command, for the user.
std::string said(const ProcessResult& r, const char* otherwise) {
  // Error output wins; standard output is used only when that is blank, and the fixed text when
  // both are.
  std::string text = trim(r.std_err);
  if (text.empty()) text = trim(r.std_out);
  return text.empty() ? otherwise : text;
}

}  // namespace

bool playlist_file_name(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() > 255) return false;
  if (std::any_of(name.begin(), name.end(), [](char c) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // would be refused as control characters.
        return static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == 0x7F;
      })) {
    return false;
  }
  return ends_with_ignoring_case(name, ".bplist") || ends_with_ignoring_case(name, ".json");
}

std::string playlist_scan_command(const std::string& folder, const std::string& marker) {
  // The marker lines are printed only once mkdir and cd have succeeded, so a folder that cannot be
  // entered yields no end line. An empty folder yields both markers with nothing between them.
  return "mkdir -p " + Q(folder) + " && cd " + Q(folder) + " && { echo " + marker +
         "; find . -maxdepth 1 -type f -exec stat -c '%s %Y %n' {} + 2>/dev/null; echo " + marker +
         " end; }";
}

std::vector<PlaylistFile> parse_playlist_scan(const std::string& output,
                                              const std::string& marker) {
  std::vector<PlaylistFile> files;
  std::istringstream in(output);
  bool started = false, ended = false;
  for (std::string line; std::getline(in, line);) {
    if (line == marker) {
      started = true;
      continue;
    }
    if (!started) continue;
    if (line == marker + " end") {
      ended = true;
      break;
    }
    std::istringstream words(line);
    std::string size, mtime;
    if (!(words >> size >> mtime) || !digits(size) || !digits(mtime)) continue;
    // Drops the one space after the time, then getline takes the rest, spaces included: "120
    // 1700000000 ./My list.json" gives size 120 and, without "./", the name "My list.json".
    words.get();
    std::string path;
    std::getline(words, path);
    if (path.rfind("./", 0) != 0) continue;
    path.erase(0, 2);
    if (!playlist_file_name(path)) continue;
    files.push_back({path, std::stoull(size), std::stoll(mtime)});
  }
  // Checked before returning, so a cut-off listing is never taken for a shorter or empty folder.
  if (!ended) throw ScanError("the list of playlists on the headset came back incomplete");
  std::sort(files.begin(), files.end(),
            [](const PlaylistFile& a, const PlaylistFile& b) { return a.name < b.name; });
  return files;
}

HeadsetPlaylists::HeadsetPlaylists(const HeadsetBridge& bridge, fs::path temp_dir,
                                   std::string folder)
    : bridge_(bridge), temp_dir_(std::move(temp_dir)), folder_(std::move(folder)) {}

std::vector<PlaylistFile> HeadsetPlaylists::scan() const {
  const std::string marker = new_marker();
  const ProcessResult r = bridge_.run({"shell", playlist_scan_command(folder_, marker)});
  try {
    return parse_playlist_scan(r.std_out, marker);
  } catch (const ScanError& e) {
    const std::string text = trim(r.std_err);
    if (text.empty()) throw;
    // Only the first line of adb's error text is added.
    throw ScanError(std::string(e.what()) + ": " + text.substr(0, text.find('\n')));
  }
}

std::string HeadsetPlaylists::hidden_name(const std::string& ending) const {
  // One counter serves all objects and threads of the process, so no two calls share a name: the
  // first with ".part" ends in "-1.part".
  static std::atomic<unsigned> count{0};
  return ".vexmoor-push-" + staging_owner() + "-" + std::to_string(++count) + ending;
}

bool HeadsetPlaylists::copy_in(const std::string& name, const std::string& bytes) const {
  TempFolder tmp("vxpush-playlist-", temp_dir_);
  const fs::path local = tmp.path() / "file";
  {
    // The inner block closes the file before adb opens it, and the flush catches a failed write
    // before anything is pushed.
    std::ofstream out(local, std::ios::binary);
    out << bytes;
    if (!out.flush()) return false;
  }
  // A push is a sync transfer: the path goes as it is, with no shell between.
  return bridge_.run({"push", utf8_of(local), folder_ + "/" + name}).returncode == 0;
}

std::string HeadsetPlaylists::run_script(const std::string& script) const {
  const std::string name = hidden_name(".sh");
  if (!copy_in(name, script)) throw std::runtime_error("the reading script could not be copied");
  // The semicolon makes rm run even when the script fails, so the copy does not stay behind.
  return bridge_
      .run({"shell", "cd " + Q(folder_) + " && sh " + here(name) + "; rm -f " + here(name)})
      .std_out;
}

std::vector<std::optional<std::string>> HeadsetPlaylists::read(
    const std::vector<PlaylistFile>& files) const {
  std::vector<std::optional<std::string>> out(files.size());
  if (files.empty()) return out;
  // One stream for all of them, split again by the scan's sizes.
  std::vector<std::string> paths;
  std::vector<uint64_t> sizes;
  for (const auto& f : files) {
    paths.push_back(here(f.name));
    sizes.push_back(f.size);
  }
  if (auto parts = split_one_stream(run_script(one_stream_script(paths)), sizes)) {
    for (size_t i = 0; i < files.size(); ++i) {
      // An empty file is left as nothing, as in the slower way below.
      if (files[i].size) out[i] = std::move((*parts)[i]);
    }
    return out;
  }
  // The stream did not match the scanned sizes, so each file now follows its own marker and index,
  // and no size is needed.
  const std::string marker = new_marker();
  std::string script;
  for (size_t i = 0; i < files.size(); ++i) {
    script += "echo " + marker + " " + std::to_string(i) + "; cat " + here(files[i].name) +
              " 2>/dev/null </dev/null | base64\n";
  }
  for (auto& [i, text] : split_marked(run_script(script), marker)) {
    if (i >= out.size()) continue;
    // A failed cat prints nothing, just like an empty file, so neither gets a value.
    if (auto bytes = decode_base64(text); bytes && !bytes->empty()) out[i] = std::move(*bytes);
  }
  return out;
}

void HeadsetPlaylists::write(const std::string& name, const std::string& bytes) const {
  // Staged in the same folder, so that the mv is a plain rename.
  const std::string staged = hidden_name(".part");
  const std::string remove_staged = "rm -f " + here(staged);
  if (!copy_in(staged, bytes)) {
    // A push that failed half-way may have left part of the file.
    bridge_.run({"shell", "cd " + Q(folder_) + " && " + remove_staged});
    throw std::runtime_error("the playlist could not be copied to the headset");
  }
  const ProcessResult r =
      // A folder of that name would take the file inside it: refused, not a success.
      bridge_.run({"shell", "cd " + Q(folder_) + " && { [ ! -d " + here(name) + " ] && mv -f " +
                                here(staged) + " " + here(name) + " && echo ok || " +
                                remove_staged + "; }"});
  std::istringstream in(r.std_out);
  for (std::string line; std::getline(in, line);) {
    if (trim(line) == "ok") return;
  }
  // Repeats the cleanup in case the command above never got as far as its own; rm -f does not mind
  // a missing file.
  bridge_.run({"shell", "cd " + Q(folder_) + " && " + remove_staged});
  throw std::runtime_error(said(r, "the playlist could not be moved into place"));
}

bool HeadsetPlaylists::remove(const std::string& name) const {
  const std::string path = here(name);
  const ProcessResult r =
      bridge_.run({"shell", "cd " + Q(folder_) + " && if [ -f " + path + " ]; then rm -f " + path +
                                " && echo ok; else echo missing; fi"});
  std::istringstream in(r.std_out);
  for (std::string line; std::getline(in, line);) {
    if (trim(line) == "ok") return true;
    if (trim(line) == "missing") return false;
  }
  throw std::runtime_error(said(r, "adb remove failed"));
}

}  // namespace vxp
