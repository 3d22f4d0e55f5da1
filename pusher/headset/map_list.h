// The custom-levels folder on the headset as the map list reads and changes it, with a handful
// of adb commands whatever the number of maps: one scan of every folder's files and the free
// space; scripts (copied over, then run) that print files or hash them with the headset's own
// sha1sum, so that map bytes never come to the host; a pull for one file; a removal.
// Stateless; safe from many threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "headset/adb.h"

namespace vxp {

// One file or folder line of the scan.
struct ScannedEntry {
  std::string name;  // below the map folder; empty for the folder itself
  uint64_t size = 0;
  int64_t mtime = 0;
  bool regular = false;
};

struct ScannedFolder {
  std::vector<ScannedEntry> entries;
  std::string signature;  // a digest of its scan lines: another one whenever a file changes
  // Where its files were found, relative to the target folder: "" for the folder of its own
  // name; for a map that a move held aside, "../<aside folder>/<name>".
  std::string at;
};

// The path, relative to the target folder, below which `folder` (named `name`) has its files.
std::string files_at(const std::string& name, const ScannedFolder& folder);

struct Scan {
  std::optional<uint64_t> free_bytes;
  std::map<std::string, ScannedFolder> folders;  // visible folders only, by name
  // Folders missing from the scan's first look that its last look found in place: a move ran
  // meanwhile, and their files are to be read again (a copy aside may stand in for them).
  std::vector<std::string> unread;
};

// The scan's output was not whole (the folder could not be entered, adb ended half-way, the
// output was cut): what it shows of the folder cannot be trusted, not even as empty.
class ScanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The scan command's text for the target folder, and the reading of its output: the command
// ends with a line of its own, and parse_scan throws ScanError when that line is missing.
// A move of another process may hold a map aside while the scan runs (its folder missing, the
// map in "../.vexmoor-push-<pid>-aside-<...>/<name>" until the new one is in place, then
// removed): the scan looks at the folders, then at the asides, then at the folders' names
// again. A map missing from the first look is listed from its aside, or else, when the last
// look finds it in place, named in `unread`; so whatever moment the move is at, the map is
// seen in one place or the other.
std::string scan_command(const std::string& target, const std::string& marker);
Scan parse_scan(std::string output, const std::string& marker);
// The same scan of the one map folder `folder` of the target, without the free space: its
// output, read by parse_scan, shows that folder as a whole scan would.
std::string folder_scan_command(const std::string& target, const std::string& folder,
                                const std::string& marker);
// A fresh random marker for a scan or a script, so that no map's text can pose as its lines.
std::string new_marker();

// Splits the output of a marked script: each part follows a line "<marker> <index>".
std::map<size_t, std::string> split_marked(const std::string& output, const std::string& marker);

// Files read in one stream: the script that prints the files at `paths` (each as the headset's
// shell needs it written) as one cat, in base64 so that no byte is changed on the way, with no
// process started per file; and their bytes split out of its output by the sizes the scan
// gave, or nothing when the stream is not their total length (a file changed since the scan).
std::string one_stream_script(const std::vector<std::string>& paths);
std::optional<std::vector<std::string>> split_one_stream(std::string output,
                                                         const std::vector<uint64_t>& sizes);

// The regular file of `folder` whose name is `name` in any ASCII letter case (exact wins).
std::optional<std::string> find_entry(const ScannedFolder& folder, const std::string& name);

struct FileToRead {
  std::string folder, name;
  uint64_t size = 0;  // as the scan saw it
};

class HeadsetMaps {
 public:
  // Files for copies and pulls go into `temp_dir` on the host.
  HeadsetMaps(const HeadsetBridge& bridge, std::filesystem::path temp_dir);

  // Throws ScanError (with adb's words, if any) when the scan did not come back whole. The
  // folders a move put in place while the scan ran are read in a scan of their own.
  Scan scan(const std::string& target) const;

  // The text of each file of `target`; nothing for one that could not be read.
  std::vector<std::optional<std::string>> read_files(const std::string& target,
                                                     const std::vector<FileToRead>& files) const;

  // The first `head` and the last `tail` bytes of each file of `target` (all of a shorter
  // one, in both); nothing for any when one changed since the scan gave its size.
  std::optional<std::vector<std::pair<std::string, std::string>>> read_ends(
      const std::string& target, const std::vector<FileToRead>& files, uint64_t head,
      uint64_t tail) const;

  // Upper-case hex SHA-1 over each folder's listed files, concatenated in order; empty where
  // the headset gave no hash.
  std::vector<std::string> sha1_of(
      const std::string& target,
      const std::vector<std::pair<std::string, std::vector<std::string>>>& items) const;

  // The bytes of one headset file; nothing when it cannot be pulled or is over `max_bytes`.
  // A path that is not UTF-8 (which a command line cannot carry on every host) is read
  // through the headset's shell instead.
  std::optional<std::string> pull(const std::string& headset_path, size_t max_bytes) const;

  // Removes `folder` from `target`. False when no such folder is there; throws
  // std::runtime_error with the headset's text when the removal failed.
  bool remove(const std::string& target, const std::string& folder) const;

 private:
  std::string run_script(const std::string& target, const std::string& script) const;
  std::optional<std::string> read_by_shell(const std::string& headset_path, size_t max_bytes) const;

  const HeadsetBridge& bridge_;
  std::filesystem::path temp_dir_;
};

}  // namespace vxp
