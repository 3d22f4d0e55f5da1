#include "server/push.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>

#include "archive/extract_fs.h"
#include "archive/map_archive.h"
#include "archive/map_hash.h"
#include "base/temp_folder.h"
#include "base/text.h"
#include "headset/install.h"
#include "server/api_error.h"
#include "server/device_hint.h"
#include "server/install_progress.h"
#include "server/map_catalog.h"
#include "server/reply_codes.h"
#include "server/service_options.h"
#include "server/upload.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

bool ends_with_zip(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".zip";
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

std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

UploadedMap examine(const fs::path& folder) {
  const auto info_file = find_member(folder, "Info.dat");
  if (!info_file) throw bad_map("Info.dat is missing");
  std::error_code ec;
  if (fs::file_size(*info_file, ec) > MAX_INFO_BYTES || ec) throw bad_map("Info.dat is too large");
  UploadedMap map;
  try {
    map.info = parse_info(read_whole(*info_file));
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
  // As the map list would show it: a 4.x map without a BPM has its audio data file's.
  if (!map.info.bpm && !map.info.audio_data_file.empty()) {
    if (const auto audio = find_member(folder, map.info.audio_data_file);
        audio && fs::file_size(*audio, ec) <= MAX_AUDIO_DATA_BYTES && !ec) {
      map.info.bpm = audio_data_bpm(read_whole(*audio));
    }
  }
  return map;
}

const InstalledMap* installed_as(const MapListing& listing, const std::string& name) {
  for (const auto& m : listing.maps) {
    if (same_ignoring_case(m.folder, name)) return &m;
  }
  return nullptr;
}

// As the page writes sizes: decimal units, as file managers show them.
std::string format_size(uint64_t bytes) {
  if (bytes < 1000) return bytes == 1 ? "1 byte" : std::to_string(bytes) + " bytes";
  const char* units[] = {"kB", "MB", "GB"};
  double value = static_cast<double>(bytes) / 1000;
  size_t unit = 0;
  while (unit < 2 && value >= 999.95) {
    value /= 1000;
    ++unit;
  }
  char out[32];
  std::snprintf(out, sizeof out, "%.1f %s", value, units[unit]);
  return out;
}

// The headset as the install first sees it: its device state and, when ready, the target.
struct HeadsetCheck {
  DeviceState state = DeviceState::none;
  std::optional<std::string> target;
  std::chrono::steady_clock::time_point when;
};

// Where an install expects to go before the device list has answered: the device asked for,
// else the last one found ready, with the folder an install last found there.
std::optional<DeviceHint::Place> expected_place(const HeadsetBridge& bridge,
                                                const DeviceHint& hint) {
  auto place = hint.get();
  if (const auto asked = bridge.serial(); asked && (!place || place->serial != *asked)) {
    return DeviceHint::Place{*asked, std::nullopt};
  }
  return place;
}

// The first folder probe changes nothing either: when the device is expected it runs on that
// device beside the device list, and counts only when the list then chooses that very device
// ready.
HeadsetCheck check_headset(const HeadsetBridge& bridge, DeviceHint& hint,
                           const std::optional<DeviceHint::Place>& expected) {
  std::future<bool> first;
  if (expected) {
    first = std::async(std::launch::async,
                       [&] { return bridge.probe_on(expected->serial, QUEST_PATHS[0]); });
  }
  HeadsetCheck c;
  c.state = bridge.device_state();
  if (c.state == DeviceState::ok) {
    hint.set(bridge.serial());
    if (first.valid() && bridge.serial() == expected->serial) {
      c.target = first.get() ? std::optional(QUEST_PATHS[0]) : bridge.find_target(1);
    } else {
      c.target = bridge.find_target();
    }
    hint.set(*bridge.serial(), c.target);
  }
  c.when = std::chrono::steady_clock::now();
  return c;
}

// An install with the headset's turn, its staging removal, sweep and free-space question done,
// and the look at the installed maps that ran beside them.
struct PreparedInstall {
  std::unique_ptr<HeadsetInstall> install;
  std::future<MapListing> listing;  // ready
};

PreparedInstall prepare_install(const HeadsetBridge& bridge, MapCatalog& maps,
                                const std::string& target, InstallTurn::Turn turn) {
  PreparedInstall p;
  p.install = std::make_unique<HeadsetInstall>(bridge, target, std::move(turn));
  p.listing = std::async(std::launch::async,
                         [&maps, &bridge, target] { return maps.list(bridge, target); });
  p.install->prepare();
  p.listing.wait();
  return p;
}

// What is done while the upload arrives: the headset checks, and when no other install has
// the turn, the preparation too, under an early turn that another install may have meanwhile.
// None of it changes anything on the headset but this process's own staging and stale
// staging folders.
struct EarlyStart {
  HeadsetCheck check;
  PreparedInstall prepared;  // no install when the turn was not free
};

// When the device and its folder are expected, the preparation runs beside the checks, on
// that device through `named` (which outlives what is prepared); it counts only when the
// checks then find that very device and folder ready, and is made again after them otherwise.
EarlyStart start_early(const HeadsetBridge& bridge, DeviceHint& hint, MapCatalog& maps,
                       std::optional<HeadsetBridge>& named) {
  const auto expected = expected_place(bridge, hint);
  std::future<PreparedInstall> ahead;
  if (expected && expected->target) {
    if (auto turn = InstallTurn::process().take_early()) {
      named.emplace(bridge.named(expected->serial));
      ahead = std::async(std::launch::async, [&, t = std::move(*turn)]() mutable {
        return prepare_install(*named, maps, *expected->target, std::move(t));
      });
    }
  }
  EarlyStart early;
  early.check = check_headset(bridge, hint, expected);
  const bool ready = early.check.state == DeviceState::ok && early.check.target;
  if (ahead.valid()) {
    PreparedInstall guessed = ahead.get();
    if (ready && bridge.serial() == expected->serial && early.check.target == expected->target) {
      early.prepared = std::move(guessed);
    }
  }
  if (ready && !early.prepared.install) {
    if (auto turn = InstallTurn::process().take_early()) {
      early.prepared = prepare_install(bridge, maps, *early.check.target, std::move(*turn));
    }
  }
  if (early.prepared.install) early.prepared.install->turn().idle();
  return early;
}

// Publishes the install's phase while it has the headset's turn; idle again when it ends.
class ProgressScope {
 public:
  ProgressScope(InstallProgress& p, std::string serial) : p_(p) { p_.begin(std::move(serial)); }
  ~ProgressScope() { p_.end(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  InstallProgress& p_;
};

}  // namespace

fs::path temp_folder(const ServiceOptions& options) {
  return options.temp_dir.empty() ? fs::temp_directory_path() : options.temp_dir;
}

nlohmann::json push(const ServiceOptions& opts, const HeadsetBridge& bridge, MapCatalog& maps,
                    InstallProgress& progress, DeviceHint& hint, const httplib::Request& req,
                    const httplib::ContentReader& reader) {
  const fs::path tmp = temp_folder(opts);

  // 1. The whole upload is read first, into a file nobody can see yet. A body that is no form
  // at all carries no "map" part either. Once the map part's name ends in .zip the headset is
  // asked about and the install prepared while the rest arrives (start_early); their outcome
  // counts only after the upload has been checked, so a wrong name or a broken upload still
  // comes first. (Declared before the upload: a refused upload waits for them.)
  if (!req.is_multipart_form_data()) throw ApiError(400, "not_zip", std::nullopt, true);
  std::optional<HeadsetBridge> named;
  std::future<EarlyStart> starting;
  Upload upload = receive_upload(reader, tmp, opts.max_content_length, [&](const std::string& n) {
    if (ends_with_zip(n)) {
      starting =
          std::async(std::launch::async, [&] { return start_early(bridge, hint, maps, named); });
    }
  });
  const auto arrived = std::chrono::steady_clock::now();
  if (!upload.has_map || !ends_with_zip(upload.filename)) throw ApiError(400, "not_zip");

  // The work folder (private to the user, removed when the request ends) takes the archive,
  // which is unpacked on a thread of its own while the headset is asked about. Failures here
  // are answered only after the headset checks, so a headset problem still wins over a full
  // temporary folder or a broken archive. (The future is declared after the work folder: its
  // destructor waits for the unpacking to end.)
  std::optional<TempFolder> work;
  std::exception_ptr save_failed;
  try {
    work.emplace("vxpush-", tmp);
    upload.file->save_as(work->path() / "map.zip");
  } catch (const std::system_error&) {
    save_failed = std::current_exception();
  }
  upload.file.reset();
  std::future<ExtractedMap> unpacking;
  if (!save_failed) {
    unpacking = std::async(std::launch::async, [&] {
      return extract_map(work->path() / "map.zip", work->path() / "m", upload.filename);
    });
  }

  // 2-3. The headset.
  const bool started = starting.valid();
  EarlyStart early = started ? starting.get() : EarlyStart{};
  if (!started || arrived - early.check.when > opts.headset_check_keeps) {
    early = EarlyStart{check_headset(bridge, hint, expected_place(bridge, hint)), {}};
  }
  const HeadsetCheck& headset = early.check;
  if (headset.state != DeviceState::ok) throw ApiError(400, state_code(headset.state));
  const std::optional<std::string>& target = headset.target;
  if (!target) throw ApiError(400, "no_mods");

  // A full temporary folder has a code of its own: the archive is not to blame.
  const auto host_full = [] { return ApiError(507, failure_code(MapFailure::host_full)); };
  if (save_failed) {
    try {
      std::rethrow_exception(save_failed);
    } catch (const std::system_error& e) {
      if (is_disk_full(e)) throw host_full();
      throw;
    }
  }

  // The sweep, the staging removal, the free-space question and the look at the installed
  // maps, unless they were done while the upload arrived and nobody has had the turn since,
  // overlap the unpacking.
  PreparedInstall prepared = std::move(early.prepared);
  if (!prepared.install || !prepared.install->turn().keep()) {
    prepared = prepare_install(bridge, maps, *target, InstallTurn::process().take());
  }
  HeadsetInstall& install = *prepared.install;
  ProgressScope publish(progress, bridge.serial().value_or(""));

  ExtractedMap map;
  try {
    map = unpacking.get();
  } catch (const MapError& e) {
    if (e.failure == MapFailure::host_full) throw host_full();
    throw ApiError(400, failure_code(e.failure));
  }

  // The same map already there is not copied again; a new version of the same song replaces
  // its folder; a different song that cleans to the same name gets a free name beside it.
  const UploadedMap uploaded = examine(map.folder);
  const MapListing installed = prepared.listing.get();
  for (const auto& m : installed.maps) {
    if (!m.hash.empty() && m.hash == uploaded.hash) {
      return {{"ok", true}, {"name", m.folder}, {"already_installed", true}};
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

  const FolderFiles files = list_folder_files(map.folder);
  if (!install.fits(files.total)) {
    throw ApiError(
        400, "no_space",
        format_size(files.total) + " needed, " + format_size(*install.free_space()) + " free");
  }

  // 7-10. Copy into the staging folder, then swap it into place.
  progress.set("copying", name, 0, files.total);
  const CopyLimits limits{opts.push_stall, opts.push_timeout, opts.push_slowest_rate};
  try {
    install.copy(map.folder, files, limits,
                 [&](uint64_t done, uint64_t) { progress.set_done(done); });
    progress.set("moving", name, files.total, files.total);
    if (auto placed = install.move_into_place(name)) {
      maps.remember(bridge, *target, name, *placed, uploaded.info, uploaded.hash);
    }
  } catch (const InstallError& e) {
    throw ApiError(500, "push_failed", e.what());
  }

  nlohmann::json body{{"ok", true}, {"name", name}};
  if (replaced) body["replaced"] = true;
  return body;
}

}  // namespace vxp
