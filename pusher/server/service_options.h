// What a Service is built with: where its files are, how it reaches the headset, its limits.
// Plain values; copied into the Service, which never changes them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "headset/adb.h"
#include "headset/device_address.h"
#include "headset/process.h"
#include "headset/removed_maps.h"
#include "server/connection_limits.h"
#include "site/map_site.h"

namespace vxp {

class FileStore;
class PlaylistSource;

// The largest request body read: 300 MiB.
inline constexpr size_t MAX_CONTENT_LENGTH = 314'572'800;
// The map copy's limits: ended when adb reports no progress for PUSH_STALL, or past
// PUSH_TIMEOUT plus the time the map needs at PUSH_SLOWEST_RATE.
inline constexpr std::chrono::seconds PUSH_TIMEOUT{300};
inline constexpr std::chrono::seconds PUSH_STALL{60};
inline constexpr uint64_t PUSH_SLOWEST_RATE = 1'000'000;
// How long the headset checks made while an upload arrives still count once it has arrived;
// older ones are made again, for a headset gone during a long upload.
inline constexpr std::chrono::seconds HEADSET_CHECK_KEEPS{2};

struct ServiceOptions {
  std::filesystem::path base;       // static/ and bin/ below it; empty: BASE()
  ProcessRunner* runner = nullptr;  // null: the system's runner
  std::filesystem::path temp_dir;   // work folders; empty: the system's temporary folder
  std::chrono::milliseconds adb_timeout = ADB_DEFAULT_TIMEOUT;
  std::chrono::milliseconds push_timeout = PUSH_TIMEOUT;
  std::chrono::milliseconds push_stall = PUSH_STALL;
  uint64_t push_slowest_rate = PUSH_SLOWEST_RATE;
  std::chrono::milliseconds headset_check_keeps = HEADSET_CHECK_KEEPS;
  size_t max_content_length = MAX_CONTENT_LENGTH;
  int wifi_port = ADB_WIFI_PORT;  // the TCP port a headset is told to listen on
  ConnectionLimits connections;
  PlaylistSource* playlist_source = nullptr;  // fetches playlists by address; null: the map site
  SiteLimits site;                            // the map site's replies and downloads
  // Where backups go; empty: "Vexmoor Push backups" in the user's Downloads folder.
  std::filesystem::path backups_dir;
  // Shows the backups folder in the file manager; empty: the desktop's own way.
  std::function<void(const std::filesystem::path&)> open_folder;
  // How long removed maps are kept on the headset for an undo (at most that long).
  std::chrono::milliseconds removed_keep = std::chrono::minutes(REMOVED_KEEP_MINUTES);
  // The user's settings file (GET/PUT /api/settings); empty keeps them in memory only.
  std::filesystem::path settings_file;
  // Where the map catalog is kept between processes (the programs: the user's cache folder);
  // empty: in memory only. `files` reads and writes it; null: the system's own.
  std::filesystem::path catalog_dir;
  FileStore* files = nullptr;
};

}  // namespace vxp
