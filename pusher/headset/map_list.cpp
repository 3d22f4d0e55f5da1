#include "headset/map_list.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "base/base64.h"
#include "base/temp_folder.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "headset/process.h"
#include "headset/shell_quote.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool all_digits(const std::string& s) {
  return !s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == std::string::npos;
}

// A fresh random marker, so that no map's text can pose as the script's own lines.
std::string new_marker() {
  std::random_device rd;
  std::ostringstream out;
  out << "vxp" << std::hex << rd() << rd() << rd();
  return out.str();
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
  return parent_of(target) + "/.vexmoor-push-" + std::to_string(current_process_id()) + "-" +
         std::to_string(++count) + ".sh";
}

// The scan's last line: only a scan that ran to its end prints it.
std::string end_line(const std::string& marker) {
  return marker + " end";
}

// Hashes run in this many jobs side by side on the headset.
constexpr size_t HASH_JOBS = 8;

}  // namespace

std::string scan_command(const std::string& target, const std::string& marker) {
  // "./*" leaves out hidden folders (the staging folder among them).
  return "cd " + Q(target) + " && { df -k . 2>/dev/null; echo " + marker +
         "; find ./* -maxdepth 1 -exec stat -c '%s %Y %f %n' {} + 2>/dev/null; echo " +
         end_line(marker) + "; }";
}

Scan parse_scan(const std::string& output, const std::string& marker) {
  Scan scan;
  const auto lines = lines_of(output);
  const auto start = std::find(lines.begin(), lines.end(), marker);
  const auto stop = std::find(start, lines.end(), end_line(marker));
  if (start == lines.end() || stop == lines.end()) {
    throw ScanError("the list of maps on the headset came back incomplete");
  }
  const size_t first = static_cast<size_t>(start - lines.begin());
  const size_t last = static_cast<size_t>(stop - lines.begin());
  size_t i = 0;
  for (; i < first; ++i) {
    std::istringstream in(lines[i]);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    if (f.size() >= 4 && all_digits(f[3])) scan.free_bytes = std::stoull(f[3]) * 1024;
  }
  std::map<std::string, std::vector<std::string>> raw;  // lines per folder, for signatures
  std::map<std::string, bool> is_folder;
  for (i = first + 1; i < last; ++i) {
    const std::string& line = lines[i];
    std::istringstream in(line);
    std::string size, mtime, mode;
    if (!(in >> size >> mtime >> mode)) continue;
    in.get();
    std::string path;
    std::getline(in, path);
    if (!all_digits(size) || !all_digits(mtime) || path.rfind("./", 0) != 0) continue;
    unsigned long bits = 0;
    try {
      bits = std::stoul(mode, nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    path.erase(0, 2);
    const size_t slash = path.find('/');
    const std::string folder = path.substr(0, slash);
    if (folder.empty() || folder[0] == '.') continue;
    ScannedEntry e{slash == std::string::npos ? "" : path.substr(slash + 1), std::stoull(size),
                   std::stoll(mtime), (bits & 0170000) == 0100000};
    if (e.name.empty()) is_folder[folder] = (bits & 0170000) == 0040000;
    raw[folder].push_back(line);
    scan.folders[folder].entries.push_back(std::move(e));
  }
  for (auto it = scan.folders.begin(); it != scan.folders.end();) {
    if (!is_folder[it->first]) {
      it = scan.folders.erase(it);
      continue;
    }
    auto& lines_here = raw[it->first];
    std::sort(lines_here.begin(), lines_here.end());
    for (const auto& l : lines_here) it->second.signature += l + "\n";
    ++it;
  }
  return scan;
}

std::map<size_t, std::string> split_marked(const std::string& output, const std::string& marker) {
  std::map<size_t, std::string> parts;
  std::string* current = nullptr;
  const std::string head = marker + " ";
  for (const auto& line : lines_of(output)) {
    if (line.rfind(head, 0) == 0 && all_digits(line.substr(head.size()))) {
      current = &parts[std::stoull(line.substr(head.size()))];
      continue;
    }
    if (current) *current += line + "\n";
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
  const std::string marker = new_marker();
  const ProcessResult r = bridge_.run({"shell", scan_command(target, marker)});
  try {
    return parse_scan(r.std_out, marker);
  } catch (const ScanError& e) {
    const auto said = lines_of(trim(r.std_err));
    if (said.empty()) throw;
    throw ScanError(std::string(e.what()) + ": " + said.front());
  }
}

std::vector<std::optional<std::string>> HeadsetMaps::read_files(
    const std::string& target, const std::vector<FileToRead>& files) const {
  std::vector<std::optional<std::string>> out(files.size());
  if (files.empty()) return out;
  // All files in one stream: one cat, in base64 so that no line end is changed on the way.
  // The sizes from the scan split it again; a file that changed since falls back to a
  // marked reading.
  std::string script = "cat";
  uint64_t total = 0;
  for (const auto& f : files) {
    script += ' ';
    script += here(f.folder, f.name);
    total += f.size;
  }
  script += " 2>/dev/null </dev/null | base64\n";
  if (auto all = decode_base64(run_script(target, script)); all && all->size() == total) {
    size_t at = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      out[i] = all->substr(at, files[i].size);
      at += files[i].size;
    }
    return out;
  }
  const std::string marker = new_marker();
  script.clear();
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

bool HeadsetMaps::remove(const std::string& target, const std::string& folder) const {
  const std::string path = here(folder);
  auto r = bridge_.run({"shell", "cd " + Q(target) + " && if [ -d " + path + " ]; then rm -rf " +
                                     path + " && echo ok; else echo missing; fi"});
  for (const auto& line : lines_of(r.std_out)) {
    if (line == "ok") return true;
    if (line == "missing") return false;
  }
  std::string text = trim(r.std_err);
  if (text.empty()) text = trim(r.std_out);
  throw std::runtime_error(text.empty() ? "adb remove failed" : text);
}

}  // namespace vxp
