#include "headset/map_list.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include "base/base64.h"
#include "base/sha1.h"
#include "base/temp_folder.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "headset/ended_moves.h"
#include "headset/install_commands.h"
#include "headset/process.h"
#include "headset/shell_quote.h"
#include "headset/staging_owner.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

// The lines of `text`, each without its line end, as views into it: a scan's output is read
// without a copy of it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return out;
}

bool all_digits(const std::string& s) {
  return !s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == std::string::npos;
}

// A path inside the target folder as a command word: "./" first, so that a name beginning
// with "-" is never read as an option.
std::string here(const std::string& folder, const std::string& name = {}) {
  return Q("./" + folder + (name.empty() ? "" : "/" + name));
}

std::string parent_of(const std::string& target) {
  return target.substr(0, target.rfind('/'));
}

// A script's name beside the staging folder: hidden, and its own for every run.
std::string script_path(const std::string& target) {
  static std::atomic<unsigned> count{0};
  return parent_of(target) + "/.vexmoor-push-" + staging_owner() + "-" + std::to_string(++count) +
         ".sh";
}

// The scan's last line: only a scan that ran to its end prints it.
std::string end_line(const std::string& marker) {
  return marker + " end";
}

// Hashes run in this many jobs side by side on the headset.
constexpr size_t HASH_JOBS = 8;

// The scan's text: `before` runs first, then the marker and every file or folder that `finds`
// (find commands that print NUL-ended names) name, in base64, then the marker's "stat" line
// and stat's line for each of those names, in the same order, in base64 too, then the end
// line. Encoded on the headset, a name's bytes arrive as they are: no line end, carriage
// return or other byte in a name can pass for a line of the scan or be changed on the way.
std::string scan_text(const std::string& target, const std::string& before,
                      const std::string& marker, const std::string& finds) {
  return "cd " + Q(target) + " && { " + before + "echo " + marker + "; L=$( { " + finds +
         "; } 2>/dev/null | base64 -w 0); echo \"$L\"; echo " + marker +
         " stat; [ -z \"$L\" ] || echo \"$L\" | base64 -d | xargs -0 stat -c '%s %Y %f %n' " +
         "2>/dev/null | base64 -w 0; echo; echo " + end_line(marker) + "; }";
}

// The files and folders one level below `start` (words for find).
std::string find_below(const std::string& start) {
  return "find " + start + " -maxdepth 1 -print0";
}

// The scan's three looks, told apart by how their paths begin: "./<name>" the folders and
// their files, "../<aside>/<name>" maps held aside, "././<name>" the folders' names again.
constexpr const char* ASIDES_FROM_TARGET = "../.vexmoor-push-*-aside-*/*";
constexpr const char* LAST_LOOK = "././";

// The map folder that an aside path "../<aside>/<name>[/<file>]" belongs to: the aside's
// path, and the rest from its name on; nothing for a path of no aside folder.
std::optional<std::pair<std::string, std::string>> split_aside(const std::string& path) {
  if (path.rfind("../.vexmoor-push-", 0) != 0) return std::nullopt;
  const size_t slash = path.find('/', 3);
  if (slash == std::string::npos ||
      path.substr(3, slash - 3).find("-aside-") == std::string::npos) {
    return std::nullopt;
  }
  return std::make_pair(path.substr(0, slash), path.substr(slash + 1));
}

// The lines from `from` to `to` (not included) as one base64 text, decoded. The scan prints
// each text as one line, decoded where it lies.
std::optional<std::string> decoded(const std::vector<std::string_view>& lines, size_t from,
                                   size_t to) {
  if (to == from + 1) return decode_base64(lines[from]);
  std::string text;
  for (size_t i = from; i < to; ++i) text += lines[i];
  return decode_base64(text);
}

// Reads stat's line for `path` at `at` in `stream`: "<size> <mtime> <hex mode> <path>\n".
// False (and `at` unchanged) when the line there is not of that path: stat found no such
// file any more and printed nothing for it.
bool read_stat_line(const std::string& stream, size_t& at, std::string_view path, ScannedEntry& e,
                    unsigned long& mode) {
  size_t i = at;
  std::string fields[3];
  for (auto& f : fields) {
    const size_t space = stream.find(' ', i);
    if (space == std::string::npos) return false;
    f = stream.substr(i, space - i);
    i = space + 1;
  }
  if (!all_digits(fields[0]) || !all_digits(fields[1]) || fields[2].empty() ||
      fields[2].size() > 8 ||
      fields[2].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  if (stream.compare(i, path.size(), path) != 0 || i + path.size() >= stream.size() ||
      stream[i + path.size()] != '\n') {
    return false;
  }
  e.size = std::stoull(fields[0]);
  e.mtime = std::stoll(fields[1]);
  mode = std::stoul(fields[2], nullptr, 16);
  at = i + path.size() + 1;
  return true;
}

}  // namespace

std::string new_marker() {
  std::random_device rd;
  std::ostringstream out;
  out << "vxp" << std::hex << rd() << rd() << rd();
  return out.str();
}

std::string files_at(const std::string& name, const ScannedFolder& folder) {
  return folder.at.empty() ? name : folder.at;
}

std::string scan_command(const std::string& target, const std::string& marker) {
  // "./*" leaves out hidden folders (the staging folder among them). First, a map that a
  // cut-off move left aside is put back, so the scan sees it where it belongs.
  return scan_text(target,
                   tidy_asides_command(target, staging_owner(), ended_moves_asides(), false) +
                       "; df -k . 2>/dev/null; ",
                   marker,
                   find_below("./*") + "; " + find_below(ASIDES_FROM_TARGET) + "; find " +
                       LAST_LOOK + "* -maxdepth 0 -print0");
}

std::string folder_scan_command(const std::string& target, const std::string& folder,
                                const std::string& marker) {
  return scan_text(target, "", marker, find_below(here(folder)));
}

Scan parse_scan(std::string output, const std::string& marker) {
  Scan scan;
  auto lines = lines_of(output);
  const auto start = std::find(lines.begin(), lines.end(), marker);
  const auto middle = std::find(start, lines.end(), marker + " stat");
  const auto stop = std::find(middle, lines.end(), end_line(marker));
  if (start == lines.end() || middle == lines.end() || stop == lines.end()) {
    throw ScanError("the list of maps on the headset came back incomplete");
  }
  const size_t first = static_cast<size_t>(start - lines.begin());
  const size_t mid = static_cast<size_t>(middle - lines.begin());
  const size_t last = static_cast<size_t>(stop - lines.begin());
  for (size_t i = 0; i < first; ++i) {
    std::istringstream in{std::string(lines[i])};
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    if (f.size() >= 4 && all_digits(f[3])) scan.free_bytes = std::stoull(f[3]) * 1024;
  }
  const auto names = decoded(lines, first + 1, mid);
  const auto stats = decoded(lines, mid + 1, last);
  if (!names || !stats) throw ScanError("the list of maps on the headset came back garbled");
  // What follows reads the decoded texts only: the output's memory goes first.
  lines = {};
  output = {};

  // A scan line as it would read at the folder's own place: stat's fields from `stats`, then
  // "./" and the path below the target folder from `names`. Kept as places in the two texts,
  // not as copies, until the folder's signature is made.
  struct RawLine {
    size_t fields_at, fields_size, inside_at, inside_size;
  };
  // The folders of the first look, and of the asides, as they are read.
  struct Look {
    std::map<std::string, ScannedFolder> folders;
    std::map<std::string, std::vector<RawLine>> raw;  // lines per folder, for signatures
    std::map<std::string, bool> is_folder;
  } here_now, aside;
  std::set<std::string> in_place_later;  // folders of the last look
  size_t at = 0;
  for (size_t from = 0; from < names->size();) {
    size_t end = names->find('\0', from);
    if (end == std::string::npos) end = names->size();
    const std::string_view path = std::string_view(*names).substr(from, end - from);
    const size_t path_at = from;
    from = end + 1;
    ScannedEntry e;
    unsigned long bits = 0;
    const size_t line_start = at;
    // Stat's line is read first, whatever the path: its place in the stream is the path's.
    if (!read_stat_line(*stats, at, path, e, bits)) continue;
    const auto held = split_aside(std::string(path));
    if (!held && path.rfind("./", 0) != 0) continue;
    // Below the map folder, as the path would be at its own place: the same files give the
    // same signature aside or not.
    const size_t inside_at = path_at + (held ? held->first.size() + 1 : 2);
    const std::string_view inside = std::string_view(*names).substr(inside_at, end - inside_at);
    const bool dir = (bits & 0170000) == 0040000;
    if (!held && path.rfind(LAST_LOOK, 0) == 0) {
      if (dir) in_place_later.insert(std::string(path.substr(4)));
      continue;
    }
    const size_t slash = inside.find('/');
    const std::string folder(inside.substr(0, slash));
    if (folder.empty() || folder[0] == '.') continue;
    Look& look = held ? aside : here_now;
    ScannedFolder& f = look.folders[folder];
    if (held && f.at.empty()) f.at = held->first + "/" + folder;
    if (held && f.at != held->first + "/" + folder) continue;  // the same name in another aside
    e.name = slash == std::string::npos ? "" : std::string(inside.substr(slash + 1));
    e.regular = (bits & 0170000) == 0100000;
    if (e.name.empty()) look.is_folder[folder] = dir;
    look.raw[folder].push_back(
        {line_start, at - line_start - path.size() - 1, inside_at, inside.size()});
    f.entries.push_back(std::move(e));
  }
  for (Look* look : {&here_now, &aside}) {
    for (auto& [name, f] : look->folders) {
      if (!look->is_folder[name]) continue;
      // A folder seen in the first look stands; one held aside stands in for a missing one.
      if (look == &aside && scan.folders.count(name)) continue;
      std::vector<std::string> lines_here;
      for (const RawLine& r : look->raw[name]) {
        lines_here.push_back(stats->substr(r.fields_at, r.fields_size) + "./" +
                             names->substr(r.inside_at, r.inside_size) + "\n");
      }
      look->raw.erase(name);
      std::sort(lines_here.begin(), lines_here.end());
      // Their digest: the catalog keeps one for every map, in memory and on disk.
      Sha1 digest;
      for (const auto& l : lines_here) digest.add(l);
      f.signature = digest.hex();
      scan.folders[name] = std::move(f);
    }
  }
  for (const auto& name : in_place_later) {
    if (!here_now.is_folder[name]) scan.unread.push_back(name);
  }
  return scan;
}

std::string one_stream_script(const std::vector<std::string>& paths) {
  std::string script = "cat";
  for (const auto& p : paths) script += ' ' + p;
  return script + " 2>/dev/null </dev/null | base64\n";
}

std::optional<std::vector<std::string>> split_one_stream(std::string output,
                                                         const std::vector<uint64_t>& sizes) {
  const auto all = decode_base64(output);
  output = {};  // its memory goes before the files are split out
  uint64_t total = 0;
  for (const uint64_t size : sizes) total += size;
  if (!all || all->size() != total) return std::nullopt;
  std::vector<std::string> out;
  size_t at = 0;
  for (const uint64_t size : sizes) {
    out.push_back(all->substr(at, size));
    at += size;
  }
  return out;
}

std::map<size_t, std::string> split_marked(const std::string& output, const std::string& marker) {
  std::map<size_t, std::string> parts;
  std::string* current = nullptr;
  const std::string head = marker + " ";
  for (const auto& line : lines_of(output)) {
    if (line.rfind(head, 0) == 0 && all_digits(std::string(line.substr(head.size())))) {
      current = &parts[std::stoull(std::string(line.substr(head.size())))];
      continue;
    }
    if (current) {
      current->append(line);
      current->push_back('\n');
    }
  }
  return parts;
}

std::optional<std::string> find_entry(const ScannedFolder& folder, const std::string& name) {
  std::optional<std::string> loose;
  for (const auto& e : folder.entries) {
    if (!e.regular || e.name.empty()) continue;
    if (e.name == name) return e.name;
    if (!loose && same_ignoring_case(e.name, name)) loose = e.name;
  }
  return loose;
}

HeadsetMaps::HeadsetMaps(const HeadsetBridge& bridge, fs::path temp_dir)
    : bridge_(bridge), temp_dir_(std::move(temp_dir)) {}

std::string HeadsetMaps::run_script(const std::string& target, const std::string& script) const {
  TempFolder tmp("vxpush-list-", temp_dir_);
  const fs::path local = tmp.path() / "list.sh";
  std::ofstream(local, std::ios::binary) << script;
  const std::string remote = script_path(target);
  auto pushed = bridge_.run({"push", utf8_of(local), remote});
  if (pushed.returncode != 0) throw std::runtime_error("the listing script could not be copied");
  // The script names paths relative to the target folder, where it runs.
  return bridge_.run({"shell", "cd " + Q(target) + " && sh " + Q(remote) + "; rm -f " + Q(remote)})
      .std_out;
}

Scan HeadsetMaps::scan(const std::string& target) const {
  std::string marker = new_marker();
  Scan scan;
  {
    ProcessResult r = bridge_.run({"shell", scan_command(target, marker)});
    try {
      scan = parse_scan(std::move(r.std_out), marker);
    } catch (const ScanError& e) {
      const std::string words = trim(r.std_err);
      const auto said = lines_of(words);
      if (said.empty()) throw;
      throw ScanError(std::string(e.what()) + ": " + std::string(said.front()));
    }
  }
  // A folder that a move put in place while the scan ran: its own files, where they are now.
  for (const auto& name : scan.unread) {
    marker = new_marker();
    try {
      Scan one = parse_scan(
          bridge_.run({"shell", folder_scan_command(target, name, marker)}).std_out, marker);
      if (auto it = one.folders.find(name); it != one.folders.end()) {
        scan.folders[name] = std::move(it->second);
      }
    } catch (const ScanError&) {
      // Its copy aside, if it had one, stands in for this listing.
    }
  }
  scan.unread.clear();
  return scan;
}

std::vector<std::optional<std::string>> HeadsetMaps::read_files(
    const std::string& target, const std::vector<FileToRead>& files) const {
  std::vector<std::optional<std::string>> out(files.size());
  if (files.empty()) return out;
  // All files in one stream, split again by the scan's sizes; a file that changed since
  // falls back to a marked reading.
  std::vector<std::string> paths;
  std::vector<uint64_t> sizes;
  for (const auto& f : files) {
    paths.push_back(here(f.folder, f.name));
    sizes.push_back(f.size);
  }
  if (auto parts = split_one_stream(run_script(target, one_stream_script(paths)), sizes)) {
    for (size_t i = 0; i < files.size(); ++i) out[i] = std::move((*parts)[i]);
    return out;
  }
  const std::string marker = new_marker();
  std::string script;
  for (size_t i = 0; i < files.size(); ++i) {
    script += "echo " + marker + " " + std::to_string(i) + "; cat " +
              here(files[i].folder, files[i].name) + " 2>/dev/null; echo\n";
  }
  auto parts = split_marked(run_script(target, script), marker);
  for (auto& [i, text] : parts) {
    if (i < out.size()) out[i] = std::move(text);
  }
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> HeadsetMaps::read_ends(
    const std::string& target, const std::vector<FileToRead>& files, uint64_t head,
    uint64_t tail) const {
  std::vector<std::pair<std::string, std::string>> out;
  if (files.empty()) return out;
  // One stream for all, split again by the sizes the scan gave.
  std::string script = "{ ";
  std::vector<uint64_t> sizes;
  for (const auto& f : files) {
    const std::string p = here(f.folder, f.name);
    script += "head -c " + std::to_string(head) + " " + p + "; tail -c " + std::to_string(tail) +
              " " + p + "; ";
    sizes.push_back(std::min(f.size, head));
    sizes.push_back(std::min(f.size, tail));
  }
  script += "} 2>/dev/null </dev/null | base64\n";
  auto parts = split_one_stream(run_script(target, script), sizes);
  if (!parts) return std::nullopt;
  for (size_t i = 0; i < files.size(); ++i) {
    out.emplace_back(std::move((*parts)[2 * i]), std::move((*parts)[2 * i + 1]));
  }
  return out;
}

std::vector<std::string> HeadsetMaps::sha1_of(
    const std::string& target,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& items) const {
  std::vector<std::string> out(items.size());
  if (items.empty()) return out;
  // Each hash is the line "<marker> <index>" and then sha1sum's line. The jobs that run side
  // by side each write to a file of their own, printed in turn at the end.
  const std::string marker = new_marker();
  std::vector<std::string> jobs(HASH_JOBS);
  for (size_t i = 0; i < items.size(); ++i) {
    std::string files;
    for (const auto& name : items[i].second) {
      files += ' ';
      files += here(items[i].first, name);
    }
    jobs[i % HASH_JOBS] += "echo " + marker + " " + std::to_string(i) + "; cat" + files +
                           " 2>/dev/null </dev/null | sha1sum\n";
  }
  // Beside the script, named relative to the target folder where the script runs.
  const std::string script_name = script_path(target);
  const std::string out_file = Q("../" + script_name.substr(script_name.rfind('/') + 1) + ".out");
  std::string script, outputs;
  for (size_t k = 0; k < jobs.size(); ++k) {
    if (jobs[k].empty()) continue;
    const std::string file = out_file + std::to_string(k);
    script += "(\n" + jobs[k] + ") >" + file + " &\n";
    outputs += " " + file;
  }
  script += "wait\ncat" + outputs + "\nrm -f" + outputs + "\n";
  for (const auto& [i, text] : split_marked(run_script(target, script), marker)) {
    std::string hex = text.substr(0, std::min<size_t>(40, text.size()));
    if (i >= out.size() || hex.size() != 40 ||
        hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      continue;
    }
    for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out[i] = hex;
  }
  return out;
}

std::optional<std::string> HeadsetMaps::pull(const std::string& headset_path,
                                             size_t max_bytes) const {
  if (!is_utf8(headset_path)) return read_by_shell(headset_path, max_bytes);
  // A pull is a sync transfer, with no shell between: the path is passed as it is.
  TempFolder tmp("vxpush-list-", temp_dir_);
  const fs::path local = tmp.path() / "pulled";
  if (bridge_.run({"pull", headset_path, local.string()}).returncode != 0) return std::nullopt;
  std::error_code ec;
  const auto size = fs::file_size(local, ec);
  if (ec || size > max_bytes) return std::nullopt;
  std::ifstream in(local, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::optional<std::string> HeadsetMaps::read_by_shell(const std::string& headset_path,
                                                      size_t max_bytes) const {
  // The name in escapes, the bytes in base64: the command and its output are plain ASCII,
  // whatever the host's command line can carry. "ok" first says the file is there.
  const auto r = bridge_.run({"shell", shell_variable("p", headset_path) +
                                           " && [ -f \"$p\" ] && echo ok && head -c " +
                                           std::to_string(max_bytes + 1) + " \"$p\" | base64"});
  const std::string out = normalize_newlines(r.std_out);
  if (r.returncode != 0 || out.rfind("ok\n", 0) != 0) return std::nullopt;
  auto bytes = decode_base64(out.substr(3));
  if (!bytes || bytes->size() > max_bytes) return std::nullopt;
  return bytes;
}

bool HeadsetMaps::remove(const std::string& target, const std::string& folder) const {
  auto r = bridge_.run({"shell", "cd " + Q(target) + " && " + shell_variable("n", "./" + folder) +
                                     " && if [ -d \"$n\" ]; then rm -rf \"$n\" && echo ok; " +
                                     "else echo missing; fi"});
  for (const auto& line : lines_of(r.std_out)) {
    if (line == "ok") return true;
    if (line == "missing") return false;
  }
  std::string text = trim(r.std_err);
  if (text.empty()) text = trim(r.std_out);
  throw std::runtime_error(text.empty() ? "adb remove failed" : text);
}

}  // namespace vxp
