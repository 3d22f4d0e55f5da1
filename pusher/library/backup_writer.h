// A backup of a headset's library: every map folder of the custom-levels folder and every
// playlist file, streamed from the headset (HeadsetFileStream) straight into one zip in the
// backups folder (write_zip), with a small manifest first. Nothing is held whole on the host:
// the library is never on the disk twice, and the zip appears under its name only once whole.
// Safe from any thread; BackupJob lets one run at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "headset/adb.h"
#include "library/backup_job.h"
#include "library/install_context.h"

namespace vxp {

// Member names inside a backup.
inline constexpr const char* MANIFEST_MEMBER = "manifest.json";
inline constexpr const char* MAPS_PREFIX = "maps/";
inline constexpr const char* PLAYLISTS_PREFIX = "playlists/";

struct BackupDone {
  std::string file;  // its name in the backups folder
  size_t maps = 0;
  size_t playlists = 0;
  uint64_t bytes = 0;  // the zip's size
};

// Backs up the device `bridge` speaks to (ready, its custom-levels folder `target`) into
// `folder`, publishing its progress in `job` (whose Scope the caller holds). Throws
// InstallFailure: 409 "cancelled" when the job was cancelled, 502 "backup_failed" when the
// stream from the headset broke off or its files changed meanwhile, 507 "host_full" when the
// computer's disk is full, 500 "backup_failed" when the file cannot be written; after any of
// them nothing of the backup is left in `folder`. Failures of the listing pass on.
BackupDone write_backup(InstallContext& context, const HeadsetBridge& bridge,
                        const std::string& target, const std::filesystem::path& folder,
                        BackupJob& job);

}  // namespace vxp
