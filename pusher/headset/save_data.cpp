/*
 * Lists the save files with a single shell command and writes one back through write_folder_file.
 * scan builds the command with a marker, runs it over the bridge and hands the output to
 * parse_save_data_scan, which trusts only what stands between the marker and its end line.
 * save_data_file_name guards both directions: names read from the headset and names asked for in a
 * write.
 */
#include "headset/save_data.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "base/text.h"
#include "headset/folder_file.h"
#include "headset/map_list.h"
#include "headset/process.h"
#include "headset/shell_quote.h"

namespace vxp {

namespace fs = std::filesystem;

bool save_data_file_name(const std::string& name) {
  return std::find(SAVE_DATA_FILES.begin(), SAVE_DATA_FILES.end(), name) != SAVE_DATA_FILES.end();
}

// The marker lines are printed even when cd fails, so a missing folder reads as an empty list and
// not as a broken scan. The file names go in unquoted and must hold no spaces.
std::string save_data_scan_command(const std::string& folder, const std::string& marker) {
  std::string names;
  for (const auto& f : SAVE_DATA_FILES) names += " " + f;
  // Starts in the folder when it is there; a game never started has none.
  return "cd " + Q(folder) + " 2>/dev/null && here=1; echo " + marker +
         "; if [ -n \"$here\" ]; then for f in" + names +
         "; do [ -f \"./$f\" ] && [ ! -L \"./$f\" ] && stat -c '%s %n' \"./$f\" 2>/dev/null; "
         "done; fi; echo " +
         marker + " end";
}

std::vector<SaveDataFile> parse_save_data_scan(const std::string& output,
                                               const std::string& marker) {
  std::vector<SaveDataFile> found;
  std::istringstream in(normalize_newlines(output));
  bool started = false, ended = false;
  for (std::string line; std::getline(in, line);) {
    if (line == marker) {
      started = true;
    } else if (started && line == marker + " end") {
      ended = true;
      break;
    } else if (started) {
      const size_t space = line.find(' ');
      if (space == std::string::npos || line.compare(space + 1, 2, "./") != 0) continue;
      // For "1234 ./settings.cfg" the space is at 4, so the size is "1234" and the name starts at
      // 7, past "./".
      const std::string size = line.substr(0, space), name = line.substr(space + 3);
      // At most 19 digits always fit in 64 bits, so stoull below cannot overflow.
      if (size.empty() || size.size() > 19 ||
          size.find_first_not_of("0123456789") != std::string::npos || !save_data_file_name(name)) {
        continue;
      }
      found.push_back({name, std::stoull(size)});
    }
  }
  if (!ended) throw ScanError("the list of the game's save data came back incomplete");
  std::vector<SaveDataFile> ordered;
  for (const auto& name : SAVE_DATA_FILES) {
    // If a name was listed twice, its first line counts.
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const SaveDataFile& f) { return f.name == name; });
    if (it != found.end()) ordered.push_back(*it);
  }
  return ordered;
}

// Only a reference to the bridge is kept, so the bridge must outlive this object.
HeadsetSaveData::HeadsetSaveData(const HeadsetBridge& bridge, fs::path temp_dir, std::string folder)
    : bridge_(bridge), temp_dir_(std::move(temp_dir)), folder_(std::move(folder)) {}

std::vector<SaveDataFile> HeadsetSaveData::scan() const {
  const std::string marker = new_marker();
  const AdbResult r = bridge_.run({"shell", save_data_scan_command(folder_, marker)});
  try {
    return parse_save_data_scan(r.std_out, marker);
  } catch (const ScanError& e) {
    const std::string text = trim(r.std_err);
    if (text.empty()) throw;
    // The first line of the shell's error output is added to say why the scan broke off.
    throw ScanError(std::string(e.what()) + ": " + text.substr(0, text.find('\n')));
  }
}

void HeadsetSaveData::write(const std::string& name, const std::string& bytes) const {
  if (!save_data_file_name(name)) throw std::invalid_argument("no save file: " + name);
  write_folder_file(bridge_, temp_dir_, folder_, name, bytes);
}

}  // namespace vxp
