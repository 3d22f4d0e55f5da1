#include "push.h"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "api_error.h"
#include "map_archive.h"
#include "map_copy.h"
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

void replace_all(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// adb names the file it failed to copy by its host path, inside our temporary work folder;
// the user knows it by its place in the map.
std::string without_host_paths(std::string text, const fs::path& map_folder, const fs::path& work) {
  replace_all(text, map_folder.string() + "/", "");
  replace_all(text, work.string() + "/", "");
  return text;
}

// As the page writes sizes: KB below a mebibyte, else MB with one decimal.
std::string format_size(uint64_t bytes) {
  char out[32];
  if (bytes < 1024 * 1024) {
    std::snprintf(out, sizeof out, "%llu KB",
                  static_cast<unsigned long long>(std::max<uint64_t>(1, (bytes + 512) / 1024)));
  } else {
    std::snprintf(out, sizeof out, "%.1f MB", bytes / (1024.0 * 1024.0));
  }
  return out;
}

// Publishes the install's phase while it has the headset's turn; idle again when it ends.
class ProgressScope {
 public:
  explicit ProgressScope(InstallProgress& p) : p_(p) { p_.set({"preparing", "", 0, 0}); }
  ~ProgressScope() { p_.set({}); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  InstallProgress& p_;
};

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

  // The archive is unpacked while the headset is asked about. Its outcome is read only after
  // the headset checks, so a headset problem still wins over a broken archive. (The future
  // is declared after the work folder: its destructor waits for the unpacking to end.)
  WorkFolder work(tmp);
  upload.file->save_as(work.path() / "map.zip");
  upload.file.reset();
  auto unpacking = std::async(std::launch::async, [&] {
    return extract_map(work.path() / "map.zip", work.path() / "m", upload.filename);
  });

  if (auto state = bridge._device_state(); state != "ok") throw ApiError(400, state);
  auto target = bridge._find_target();
  if (!target) throw ApiError(400, "no_mods");

  const std::string mods = target->substr(0, target->rfind('/'));
  const std::string staging = mods + "/.vexmoor-push-" + std::to_string(::getpid());
  const std::string remove_staging = "rm -rf " + Q(staging);

  std::lock_guard<std::mutex> turn(install_turn);
  ProgressScope publish(service.progress());

  // The staging removal and the free-space query also overlap the unpacking; a failed
  // removal is answered only once the archive has passed.
  std::exception_ptr removal_failed;
  std::optional<uint64_t> free;
  try {
    bridge._adb_run({"shell", remove_staging});
  } catch (...) {
    removal_failed = std::current_exception();
  }
  if (!removal_failed) {
    try {
      free = free_space(bridge, mods);
    } catch (const std::exception&) {
      // Unknown free space: the copy itself will tell.
    }
  }

  ExtractedMap map;
  try {
    map = unpacking.get();
  } catch (const MapError& e) {
    throw ApiError(400, e.code);
  }
  const std::string final_path = *target + "/" + map.name;

  try {
    if (removal_failed) std::rethrow_exception(removal_failed);
  } catch (const AdbTimeout&) {
    bridge._adb_run({"shell", remove_staging});
    throw push_failed("adb push timed out");
  }

  const FolderFiles files = list_folder_files(map.folder);
  if (free && files.total > *free) {
    throw ApiError(400, "no_space",
                   format_size(files.total) + " needed, " + format_size(*free) + " free");
  }

  // Copy into the staging folder, then swap it into place.
  service.progress().set({"copying", map.name, 0, files.total});
  const CopyLimits limits{opts.push_stall, opts.push_timeout, opts.push_slowest_rate};
  AdbResult copy;
  try {
    copy = copy_map(bridge, map.folder, staging, files, limits,
                    [&](uint64_t done, uint64_t) { service.progress().set_done(done); });
  } catch (const AdbTimeout&) {
    bridge._adb_run({"shell", remove_staging});
    throw push_failed("adb push timed out");
  }
  if (copy.returncode != 0) {
    bridge._adb_run({"shell", remove_staging});
    throw push_failed(
        without_host_paths(failure_text(copy, true, "adb push failed"), map.folder, work.path()));
  }
  service.progress().set({"moving", map.name, files.total, files.total});
  auto move = bridge._adb_run({"shell", "rm -rf " + Q(final_path) + " && mv " + Q(staging) + " " +
                                            Q(final_path) + " && echo ok"});
  if (!has_ok_line(move.std_out)) {
    throw push_failed(failure_text(move, false, "adb move failed"));
  }

  res.status = 200;
  res.set_content(nlohmann::json({{"ok", true}, {"name", map.name}}).dump(), "application/json");
}

}  // namespace vxp
