/*
 * Each batch of folder moves goes out as one shell command, and its outcome is read back from
 * lines tagged with a marker. set_maps_aside and put_maps_back chain their setup in front of a
 * brace group, so a failed start prints no end line and marked_lines throws. Folders are reported
 * by index rather than by name, and index_of checks that index against the caller's list.
 */
#include "headset/removed_maps.h"

#include <sstream>
#include <stdexcept>

#include "base/text.h"
#include "headset/map_list.h"
#include "headset/shell_quote.h"

namespace vxp {

namespace {

// The lines "<marker> <word> <index> [<number>]" of a command's output; throws when its last
// line "<marker> end" is missing (the command was cut off).
std::vector<std::vector<std::string>> marked_lines(const AdbResult& r, const std::string& marker) {
  std::vector<std::vector<std::string>> out;
  bool ended = false;
  std::istringstream in(r.std_out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(trim(line));
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty() || w[0] != marker) continue;
    if (w.size() == 2 && w[1] == "end") ended = true;
    // Three words or more leave at least two once the marker is dropped, which index_of relies on:
    // "M moved 0" becomes {"moved", "0"}.
    if (w.size() >= 3) out.push_back({w.begin() + 1, w.end()});
  }
  if (!ended) {
    std::string text = trim(r.std_err);
    if (text.empty()) text = "the headset did not finish moving the maps";
    throw std::runtime_error(text);
  }
  return out;
}

size_t index_of(const std::vector<std::string>& words, size_t count) {
  const size_t i = std::stoul(words[1]);
  if (i >= count) throw std::runtime_error("the headset answered for a map it was not asked about");
  return i;
}

// Without a slash, npos + 1 wraps to 0 and the whole path is returned.
std::string leaf_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

std::string removed_folder_path(const std::string& target, const std::string& owner,
                                unsigned long number, const std::string& tag) {
  // target must not end in a slash, or the folder would land inside it. "/a/Maps" with owner "x",
  // number 3 and tag "t" gives "/a/.vexmoor-push-x-removed-3-t".
  return target.substr(0, target.rfind('/')) + "/.vexmoor-push-" + owner + "-removed-" +
         std::to_string(number) + "-" + tag;
}

std::vector<bool> set_maps_aside(const HeadsetBridge& bridge, const std::string& target,
                                 const std::string& kept, const std::vector<std::string>& folders) {
  const std::string marker = new_marker();
  // mkdir runs without -p, so a name already in use stops the command before anything is moved.
  const std::string k = Q("../" + leaf_of(kept));
  // Names as printf escapes, each behind "./" so that none is read as an option.
  std::string s = "cd " + Q(target) + " && mkdir " + k + " && { ";
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string n = std::to_string(i);
    s += shell_variable("n", "./" + folders[i]) + " && if [ -d \"$n\" ]; then mv \"$n\" " + k +
         "/ && echo " + marker + " moved " + n + "; else echo " + marker + " missing " + n +
         "; fi; ";
  }
  s += "echo " + marker + " end; }";
  // An entry stays false both for a missing folder and for one whose mv failed, as neither prints
  // a "moved" line.
  std::vector<bool> moved(folders.size(), false);
  for (const auto& w : marked_lines(bridge.run({"shell", s}), marker)) {
    if (w[0] == "moved") moved[index_of(w, folders.size())] = true;
  }
  return moved;
}

std::vector<std::optional<std::string>> put_maps_back(const HeadsetBridge& bridge,
                                                      const std::string& target,
                                                      const std::string& kept,
                                                      const std::vector<std::string>& folders) {
  const std::string marker = new_marker();
  std::string s = "cd " + Q(target) + " && k=" + Q("../" + leaf_of(kept)) + " && { ";
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string n = std::to_string(i);
    // A folder of that name made meanwhile (the map installed again) stays: the one put back
    // takes the first free "<name> (N)".
    s += shell_variable("n", folders[i]) + " && if [ -d \"$k/$n\" ]; then d=\"./$n\"; j=1; " +
         "while [ -e \"$d\" ]; do j=$((j+1)); d=\"./$n ($j)\"; done; mv \"$k/$n\" \"$d\" && " +
         "echo " + marker + " back " + n + " $j; else echo " + marker + " gone " + n + "; fi; ";
  }
  // rmdir refuses a folder that still holds something, so a map whose mv failed stays in it; the
  // end line follows either way.
  s += "rmdir \"$k\" 2>/dev/null; echo " + marker + " end; }";
  std::vector<std::optional<std::string>> back(folders.size());
  for (const auto& w : marked_lines(bridge.run({"shell", s}), marker)) {
    if (w[0] != "back" || w.size() != 3) continue;
    const size_t i = index_of(w, folders.size());
    // The shell's j starts at 1, so "1" means the folder's own name was free, and "2" gives
    // "<name> (2)".
    back[i] = w[2] == "1" ? folders[i] : folders[i] + " (" + w[2] + ")";
  }
  return back;
}

void drop_removed_maps(const HeadsetBridge& bridge, const std::string& kept) {
  bridge.run({"shell", "rm -rf " + Q(kept)});
}

std::string sweep_removed_command(const std::string& target) {
  // Q quotes the pattern because of its asterisks, so find matches it and the shell does not
  // expand it.
  return "find " + Q(target.substr(0, target.rfind('/'))) + " -maxdepth 1 -name " +
         Q(".vexmoor-push-*-removed-*") + " -mmin +" + std::to_string(REMOVED_SWEEP_MINUTES) +
         " -exec rm -rf {} + >/dev/null 2>&1";
}

}  // namespace vxp
