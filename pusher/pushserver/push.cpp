#include "push.h"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "api_error.h"
#include "map_archive.h"
#include "map_hash.h"
#include "maps_routes.h"
#include "service.h"
#include "shell_quote.h"
#include "upload.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

// One staging folder per process: installs take turns from the first staging removal to the
// end of the final move. Status requests never take this lock.
std::mutex install_turn;

bool ends_with_zip(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".zip";
}

// The work folder of one request, removed with everything in it when the request ends.
class WorkFolder {
 public:
  explicit WorkFolder(const fs::path& tmp) {
    std::string tmpl = (tmp / "vxpush-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {  // mode 0700: private to the user
      throw std::system_error(errno, std::generic_category(), "work folder");
    }
    path_ = tmpl;
  }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The text shown for a failed device command: its standard error, else what the tool printed
// on standard output (adb writes its own failures there, and without shell_v2 so does the
// headset's shell), else the fixed text.
std::string failure_text(const AdbResult& r, bool push, const char* fallback) {
  if (auto err = trim(r.std_err); !err.empty()) return err;
  std::string out;
  if (push) {
    std::istringstream lines(r.std_out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("adb: error:", 0) == 0) out += (out.empty() ? "" : "\n") + line;
    }
  } else {
    out = r.std_out;
  }
  out = trim(out);
  return out.empty() ? fallback : out;
}

// The final move ends with "echo ok". Without shell_v2 the headset's error messages arrive on
// standard output too, and they name the map's paths: a map called "Book of Days" would make a
// plain search for "ok" take a failed move for a success. So the move succeeded only when a
// line of its output is exactly "ok", as echo prints it.
bool has_ok_line(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "ok") return true;
  }
  return false;
}

ApiError push_failed(std::string text) {
  return ApiError(500, "push_failed", std::move(text));
}

ApiError bad_map(std::string text) {
  return ApiError(400, "bad_map", std::move(text));
}

// What the uploaded map is: its Info.dat read and checked the way the game would load it (a
// form it does not know is taken unchecked), and its hash.
struct UploadedMap {
  MapInfo info;
  std::string hash;
};

UploadedMap examine(const fs::path& folder) {
  const auto info_file = find_member(folder, "Info.dat");
  if (!info_file) throw bad_map("Info.dat is missing");
  std::error_code ec;
  if (fs::file_size(*info_file, ec) > MAX_INFO_BYTES || ec) throw bad_map("Info.dat is too large");
  std::ifstream in(*info_file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  UploadedMap map;
  try {
    map.info = parse_info(text.str());
  } catch (const InfoError&) {
    throw bad_map("Info.dat is not valid JSON");
  }
  if (map.info.form != MapInfo::Form::unknown) {
    if (!map.info.unsafe_names.empty()) {
      throw bad_map("Info.dat names a file outside the map: " + map.info.unsafe_names.front());
    }
    for (const auto& name : required_files(map.info)) {
      if (!find_member(folder, name)) throw bad_map("the archive lacks " + name);
    }
  }
  map.hash = map_hash(folder, *info_file, map.info);
  return map;
}

bool same_folder_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

const InstalledMap* installed_as(const MapListing& listing, const std::string& name) {
  for (const auto& m : listing.maps) {
    if (same_folder_name(m.folder, name)) return &m;
  }
  return nullptr;
}

}  // namespace

fs::path temp_folder(const ServiceOptions& options) {
  return options.temp_dir.empty() ? fs::temp_directory_path() : options.temp_dir;
}

void push(const Service& service, const httplib::Request&, httplib::Response& res,
          const httplib::ContentReader& reader) {
  const auto& opts = service.options();
  const auto& bridge = service.bridge();
  const fs::path tmp = temp_folder(opts);

  // 1. The whole upload is read first, into a file nobody can see yet.
  Upload upload = receive_upload(reader, tmp, opts.max_content_length);
  if (!upload.has_map || !ends_with_zip(upload.filename)) throw ApiError(400, "not_zip");

  // 2-3. The headset, before anything is written on the host.
  if (auto state = bridge._device_state(); state != "ok") throw ApiError(400, state);
  auto target = bridge._find_target();
  if (!target) throw ApiError(400, "no_mods");

  // 4-6. The work folder, the archive under its name, the unpacked map.
  WorkFolder work(tmp);
  upload.file->save_as(work.path() / "map.zip");
  upload.file.reset();
  ExtractedMap map;
  try {
    map = extract_map(work.path() / "map.zip", work.path() / "m", upload.filename);
  } catch (const MapError& e) {
    throw ApiError(400, e.code);
  }

  // The same map already there is not copied again; a new version of the same song replaces
  // its folder; a different song that cleans to the same name gets a free name beside it.
  const UploadedMap uploaded = examine(map.folder);
  const MapListing installed = service.maps().list(*target);
  for (const auto& m : installed.maps) {
    if (!m.hash.empty() && m.hash == uploaded.hash) {
      res.status = 200;
      res.set_content(json_text({{"ok", true}, {"name", m.folder}, {"already_installed", true}}),
                      "application/json");
      return;
    }
  }
  std::string name = map.name;
  bool replaced = false;
  if (const InstalledMap* old = installed_as(installed, name)) {
    // A folder the game cannot load (no readable Info.dat) is replaced, as a re-install mends it.
    if (old->broken || same_song(old->info, uploaded.info)) {
      replaced = true;
    } else {
      for (int n = 2; installed_as(installed, name); ++n) {
        name = map.name + " (" + std::to_string(n) + ")";
      }
    }
  }

  // 7. Headset paths.
  const std::string final_path = *target + "/" + name;
  const std::string staging =
      target->substr(0, target->rfind('/')) + "/.vexmoor-push-" + std::to_string(::getpid());
  const std::string remove_staging = "rm -rf " + Q(staging);

  // 8-10. Copy into the staging folder, then swap it into place.
  {
    std::lock_guard<std::mutex> turn(install_turn);
    AdbResult copy;
    try {
      bridge._adb_run({"shell", remove_staging});
      copy = bridge._adb_run({"push", map.folder.string(), staging}, opts.push_timeout);
    } catch (const AdbTimeout&) {
      bridge._adb_run({"shell", remove_staging});
      throw push_failed("adb push timed out");
    }
    if (copy.returncode != 0) {
      bridge._adb_run({"shell", remove_staging});
      throw push_failed(failure_text(copy, true, "adb push failed"));
    }
    auto move = bridge._adb_run({"shell", "rm -rf " + Q(final_path) + " && mv " + Q(staging) + " " +
                                              Q(final_path) + " && echo ok"});
    if (!has_ok_line(move.std_out)) {
      throw push_failed(failure_text(move, false, "adb move failed"));
    }
  }

  nlohmann::json body{{"ok", true}, {"name", name}};
  if (replaced) body["replaced"] = true;
  res.status = 200;
  res.set_content(json_text(body), "application/json");
}

}  // namespace vxp
