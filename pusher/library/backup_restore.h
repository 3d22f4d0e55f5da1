// A backup put back on a headset: every map of the zip whose hash the headset lacks installed
// through the normal install path (its own archive made from the backup's members, unpacked
// by the archive rules, checked, planned and copied as a dropped map), under its folder name
// when that is free, else a free name as installs choose; the playlist files the headset
// lacks written back. Safe from any thread; BackupJob lets one run at a time.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "headset/adb.h"
#include "library/backup_job.h"
#include "library/install_context.h"

namespace vxp {

struct RestoredMap {
  std::string folder;             // as the backup names it
  std::string hash;               // as its manifest gives it; empty when it gives none
  std::string outcome;            // "installed", "already_installed" or "failed"
  std::string name;               // the folder it lies in on the headset (not for "failed")
  std::string error_code, error;  // for "failed"
};

struct RestoreDone {
  std::vector<RestoredMap> maps;
  std::vector<std::string> playlists;  // the playlist files written back
  size_t playlists_present = 0;        // those the headset had already
};

// Restores the backup `zip` onto the device `bridge` speaks to (ready, its custom-levels
// folder `target`), its progress in `job` (whose Scope the caller holds). Throws
// InstallFailure 400 "bad_backup" for a file that is no readable zip, 409 "cancelled" when
// the job is cancelled (between maps). A map that cannot be installed is a "failed" entry.
RestoreDone restore_backup(InstallContext& context, const HeadsetBridge& bridge,
                           const std::string& target, const std::filesystem::path& zip,
                           BackupJob& job);

}  // namespace vxp
