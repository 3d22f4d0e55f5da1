/*
 * Lists, illustrates and removes the maps in a headset folder through adb shell commands, pushed
 * scripts and pulls. A listing scans the whole folder once, reuses cached entries whose signature
 * is unchanged, and sends the rest through one script for the Info.dat texts and a second one for
 * the hashes. Random markers divide each output into parts that lead back to their maps. The
 * finished listing is also kept in `seen_`, from which cover() and seen() answer, so they know
 * nothing of a folder until list() has run.
 */
#include "map_list.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "shell_quote.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

// The limit for one cover is half the cache's byte limit, so a newly stored cover always fits by
// itself.
constexpr size_t MAX_COVER_BYTES = 8 << 20;
constexpr size_t COVER_CACHE_BYTES = 16 << 20;
constexpr size_t COVER_CACHE_ENTRIES = 64;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool all_digits(const std::string& s) {
  // At most 19 digits pass, and 9999999999999999999 still fits in 64 unsigned bits, so std::stoull
  // cannot overflow on an accepted string.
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
  // The whole path is quoted as one word: folder "A b" with name "Info.dat" becomes ./A b/Info.dat
  // inside the quotes.
  return Q("./" + folder + (name.empty() ? "" : "/" + name));
}

std::string parent_of(const std::string& target) {
  return target.substr(0, target.rfind('/'));
}

std::string helper_path(const std::string& target, const char* suffix) {
  // The file lies beside the target folder, not in it, so a scan never meets it. The process id
  // keeps two running services apart; within one MapLister, list_mu_ keeps two scripts from using
  // the name at once.
  return parent_of(target) + "/.vexmoor-push-" + std::to_string(::getpid()) + suffix;
}

// A private host folder, removed with its contents at the end of the scope.
class HostTemp {
 public:
  explicit HostTemp(const fs::path& parent) {
    // mkdtemp writes the final name over the X characters, so it needs a buffer of its own that
    // can be changed.
    std::string tmpl = (parent / "vxpush-list-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "temp");
    path_ = tmpl;
  }
  ~HostTemp() {
    std::error_code ec;
    // The error_code overload is used because a destructor must not throw; a failed clean-up is
    // ignored.
    fs::remove_all(path_, ec);
  }
  HostTemp(const HostTemp&) = delete;
  HostTemp& operator=(const HostTemp&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

// The output is the df report, the marker line, then one line per entry: size, modification time,
// raw mode in hex and path. The path comes last so that spaces in it cannot shift the other
// fields. If cd fails, nothing in the braces runs and no marker is printed, which parse_scan reads
// as an empty scan.
std::string scan_command(const std::string& target, const std::string& marker) {
  // "./*" leaves out hidden folders (the staging folder among them).
  return "cd " + Q(target) + " && { df -k . 2>/dev/null; echo " + marker +
         "; find ./* -maxdepth 1 -exec stat -c '%s %Y %f %n' {} + 2>/dev/null; }";
}

Scan parse_scan(const std::string& output, const std::string& marker) {
  Scan scan;
  const auto lines = lines_of(output);
  size_t i = 0;
  // Column four of df is the free space in KiB, so 1000 becomes 1024000 bytes. The heading line is
  // passed over because its fourth word is not a number.
  for (; i < lines.size() && lines[i] != marker; ++i) {
    std::istringstream in(lines[i]);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    if (f.size() >= 4 && all_digits(f[3])) scan.free_bytes = std::stoull(f[3]) * 1024;
  }
  std::map<std::string, std::vector<std::string>> raw;  // lines per folder, for signatures
  std::map<std::string, bool> is_folder;
  // Steps over the marker. Without one, `i` is already at the end and this loop does not run.
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::istringstream in(line);
    std::string size, mtime, mode;
    if (!(in >> size >> mtime >> mode)) continue;
    // Drops the single space after the mode, so getline takes the rest of the line with any
    // further spaces of the name intact.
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
    // The file type sits in the top bits of the mode: 41ed masks to 0040000, a folder, and 81a4 to
    // 0100000, a regular file. "My Map" itself gets an empty name, "My Map/Info.dat" the name
    // "Info.dat".
    ScannedEntry e{slash == std::string::npos ? "" : path.substr(slash + 1), std::stoull(size),
                   std::stoll(mtime), (bits & 0170000) == 0100000};
    if (e.name.empty()) is_folder[folder] = (bits & 0170000) == 0040000;
    raw[folder].push_back(line);
    scan.folders[folder].entries.push_back(std::move(e));
  }
  for (auto it = scan.folders.begin(); it != scan.folders.end();) {
    // Plain files lying directly in the target got an entry above as well and are dropped here, as
    // is a folder whose own line was not read.
    if (!is_folder[it->first]) {
      it = scan.folders.erase(it);
      continue;
    }
    auto& lines_here = raw[it->first];
    // Sorting makes the signature independent of the order in which find reports the files.
    // Otherwise an unchanged folder could look changed and be read again.
    std::sort(lines_here.begin(), lines_here.end());
    for (const auto& l : lines_here) it->second.signature += l + "\n";
    ++it;
  }
  return scan;
}

// Text before the first marker line is dropped, and an index that never appears has no part, so
// callers must look parts up and not assume them. With marker "vxpab", the line "vxpab 3" opens
// part 3. `current` stays valid because inserting into a std::map moves no existing element.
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
    // Subfolders and the folder's own entry never match, even if a subfolder is called "Info.dat".
    if (!e.regular || e.name.empty()) continue;
    if (e.name == name) return e.name;
    // Only the first loose match is kept, and the loop goes on because an exact match may still
    // follow.
    if (!loose && same_ignoring_case(e.name, name)) loose = e.name;
  }
  return loose;
}

std::string image_type(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file_name.substr(dot + 1);
  for (auto& c : ext) c = lower(c);
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "bmp") return "image/bmp";
  return "application/octet-stream";
}

MapLister::MapLister(const HeadsetBridge& bridge, fs::path temp_dir)
    : bridge_(bridge), temp_dir_(std::move(temp_dir)) {}

std::string MapLister::run_script(const std::string& target, const std::string& script) {
  HostTemp tmp(temp_dir_);
  const fs::path local = tmp.path() / "list.sh";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before adb reads it.
  std::ofstream(local, std::ios::binary) << script;
  const std::string remote = helper_path(target, ".sh");
  auto pushed = bridge_._adb_run({"push", local.string(), remote});
  if (pushed.returncode != 0) throw std::runtime_error("the listing script could not be copied");
  // The script names paths relative to the target folder, where it runs.
  return bridge_
      ._adb_run({"shell", "cd " + Q(target) + " && sh " + Q(remote) + "; rm -f " + Q(remote)})
      .std_out;
}

// Fills `info` for each map or marks it broken; hash_on_headset relies on both, so this must run
// first. The maps share one script, and a map's index is its place in `asked`, not in `maps`,
// since maps refused early get no part.
void MapLister::read_infos(const std::string& target, std::vector<InstalledMap*>& maps,
                           const Scan& scan, const std::string& marker) {
  std::string script;
  std::vector<std::pair<InstalledMap*, size_t>> asked;
  for (InstalledMap* m : maps) {
    const ScannedFolder& f = scan.folders.at(m->folder);
    auto name = find_entry(f, "Info.dat");
    const auto entry = std::find_if(f.entries.begin(), f.entries.end(),
                                    [&](const ScannedEntry& e) { return name && e.name == *name; });
    // `name` is tested first because `entry` is the end iterator when no Info.dat was found.
    if (!name || entry->size > MAX_INFO_BYTES) {
      m->broken = true;
      continue;
    }
    // The last echo ends an Info.dat that has no final newline. Without it the next marker would
    // be glued to that text and its part would be lost.
    script += "echo " + marker + " " + std::to_string(asked.size()) + "; cat " +
              here(m->folder, *name) + " 2>/dev/null; echo\n";
    asked.emplace_back(m, asked.size());
  }
  if (asked.empty()) return;
  const auto parts = split_marked(run_script(target, script), marker);
  for (auto& [m, index] : asked) {
    auto it = parts.find(index);
    try {
      // Thrown only to reach the handler below, so an absent part and an unparsable one both mark
      // the map broken.
      if (it == parts.end()) throw InfoError("no Info.dat");
      m->info = parse_info(it->second);
    } catch (const InfoError&) {
      m->broken = true;
    }
  }
}

void MapLister::hash_on_headset(const std::string& target, std::vector<InstalledMap*>& maps,
                                const Scan& scan, const std::string& marker) {
  std::string script;
  std::vector<InstalledMap*> asked;
  for (InstalledMap* m : maps) {
    if (m->broken) continue;
    const ScannedFolder& f = scan.folders.at(m->folder);
    // The dereference relies on read_infos having marked every map without an Info.dat as broken.
    // The order of the files matters: cat joins Info.dat and then the hashed files into one
    // stream, and another order gives another SHA-1.
    std::string files = here(m->folder, *find_entry(f, "Info.dat"));
    for (const auto& name : m->info.hashed_files) {
      if (auto exact = find_entry(f, name)) files += " " + here(m->folder, *exact);
    }
    script += "echo " + marker + " " + std::to_string(asked.size()) + "; cat " + files +
              " 2>/dev/null | sha1sum\n";
    asked.push_back(m);
  }
  if (asked.empty()) return;
  const auto parts = split_marked(run_script(target, script), marker);
  for (size_t i = 0; i < asked.size(); ++i) {
    auto it = parts.find(i);
    if (it == parts.end()) continue;
    // sha1sum prints 40 hex digits followed by a file name column, so only the start is taken.
    // Anything else leaves the hash empty, and valid digits are stored in upper case.
    std::string hex = it->second.substr(0, std::min<size_t>(40, it->second.size()));
    if (hex.size() != 40 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      continue;
    }
    for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    asked[i]->hash = hex;
  }
}

MapListing MapLister::list(const std::string& target) {
  std::lock_guard<std::mutex> lock(list_mu_);
  // Entries are keyed by folder name alone, so those of another target must not be compared with
  // this one.
  if (target != cached_target_) cache_.clear();
  const std::string marker = new_marker();
  const Scan scan =
      parse_scan(bridge_._adb_run({"shell", scan_command(target, marker)}).std_out, marker);

  std::map<std::string, InstalledMap> next;
  std::vector<InstalledMap*> changed;
  for (const auto& [name, folder] : scan.folders) {
    auto cached = cache_.find(name);
    // An equal signature means the same names, sizes, times and modes, so the earlier info, hash
    // and cover are taken over without further adb work.
    if (cached != cache_.end() && cached->second.signature == folder.signature) {
      next.emplace(name, cached->second);
      continue;
    }
    InstalledMap m;
    m.folder = name;
    m.signature = folder.signature;
    for (const auto& e : folder.entries) {
      if (e.name.empty()) m.modified = e.mtime;
      if (e.regular) m.bytes += e.size;
    }
    // The pointers in `changed` stay good while more maps are added, because std::map does not
    // move its elements. The three steps below fill in the maps in `next` through them.
    changed.push_back(&next.emplace(name, std::move(m)).first->second);
  }
  read_infos(target, changed, scan, marker);
  hash_on_headset(target, changed, scan, marker);
  for (InstalledMap* m : changed) {
    if (!m->broken && !m->info.cover_file.empty()) {
      m->cover = find_entry(scan.folders.at(m->folder), m->info.cover_file).value_or("");
    }
  }
  // Reached only if no adb run threw, so a failed listing stores nothing. This is a copy because
  // `next` is still needed below.
  cache_ = next;
  cached_target_ = target;

  MapListing out;
  out.free_bytes = scan.free_bytes;
  for (const auto& [name, m] : next) out.maps.push_back(m);
  // Maps with equal times keep the folder-name order they had in the std::map.
  std::stable_sort(out.maps.begin(), out.maps.end(),
                   [](const auto& a, const auto& b) { return a.modified > b.modified; });
  // Taken while list_mu_ is held. No other method takes list_mu_, so the two locks cannot be
  // waited for in opposite orders.
  std::lock_guard<std::mutex> covers(cover_mu_);
  seen_ = std::move(next);
  return out;
}

std::optional<Cover> MapLister::cover(const std::string& target, const std::string& folder) {
  std::string key, remote;
  {
    // The lock covers the lookup only and is released before the pull, so a slow transfer does not
    // hold up seen() or other covers. What the pull needs is copied out first.
    std::lock_guard<std::mutex> lock(cover_mu_);
    auto it = seen_.find(folder);
    if (it == seen_.end() || it->second.cover.empty()) return std::nullopt;
    // With the signature in the key, a changed folder misses its old cover, which later falls off
    // the end of the list.
    key = folder + "\n" + it->second.signature;
    remote = target + "/" + folder + "/" + it->second.cover;
    for (auto c = covers_.begin(); c != covers_.end(); ++c) {
      if (c->first != key) continue;
      // splice moves the node to the front without copying it, and `c` still points to it
      // afterwards.
      covers_.splice(covers_.begin(), covers_, c);
      return c->second;
    }
  }
  // A pull is a sync transfer, with no shell between: the path is passed as it is.
  HostTemp tmp(temp_dir_);
  const fs::path local = tmp.path() / "cover";
  if (bridge_._adb_run({"pull", remote, local.string()}).returncode != 0) return std::nullopt;
  std::error_code ec;
  const auto size = fs::file_size(local, ec);
  if (ec || size > MAX_COVER_BYTES) return std::nullopt;
  std::ifstream in(local, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Cover cover{bytes.str(), image_type(remote)};

  std::lock_guard<std::mutex> lock(cover_mu_);
  covers_.emplace_front(key, cover);
  cover_bytes_ += cover.bytes.size();
  // Drops the least recently used covers until both limits hold. Covers of 8, 7 and 4 MiB make 19,
  // over the 16 allowed, so the one at the back goes.
  while (covers_.size() > COVER_CACHE_ENTRIES || cover_bytes_ > COVER_CACHE_BYTES) {
    cover_bytes_ -= covers_.back().second.bytes.size();
    covers_.pop_back();
  }
  return cover;
}

bool MapLister::seen(const std::string& folder) {
  std::lock_guard<std::mutex> lock(cover_mu_);
  return seen_.count(folder) > 0;
}

// The printed word gives the outcome: "ok" follows only a successful rm, and "missing" means there
// was no such folder. If cd or rm fails, neither appears and the error text is thrown. `seen_` and
// the cache are left alone, so seen() still returns true for the folder until the next listing.
bool MapLister::remove(const std::string& target, const std::string& folder) {
  const std::string path = here(folder);
  auto r =
      bridge_._adb_run({"shell", "cd " + Q(target) + " && if [ -d " + path + " ]; then rm -rf " +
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
