// What every install of one service shares: its options, the catalog of installed maps, the
// progress that GET /api/push/progress reads, the device hint, the headset's install turn,
// the installs under way that may be cancelled and the counter that tells installs apart. Owned by
// the Service, one per service; every member is thread-safe, the options never change.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "headset/install_turn.h"
#include "headset/map_copy.h"
#include "library/device_hint.h"
#include "library/install_jobs.h"
#include "library/install_progress.h"
#include "library/map_catalog.h"

namespace vxp {

struct InstallOptions {
  std::filesystem::path temp_dir;     // work folders and the catalog's files; never empty
  std::filesystem::path catalog_dir;  // the catalog kept on disk; empty: in memory only
  FileStore* files = nullptr;         // how it is read and written; null: the system's
  CopyLimits copy;                    // the map copy's limits
  // A headset check made this long before the upload had arrived is made again: the headset
  // may have gone during a long upload.
  std::chrono::milliseconds check_keeps{std::chrono::seconds(2)};
};

class InstallContext {
 public:
  explicit InstallContext(InstallOptions options)
      : options_(std::move(options)),
        catalog_(options_.temp_dir, options_.catalog_dir,
                 options_.files ? *options_.files : system_file_store()) {}
  InstallContext(const InstallContext&) = delete;
  InstallContext& operator=(const InstallContext&) = delete;

  const InstallOptions& options() const { return options_; }
  MapCatalog& catalog() { return catalog_; }
  InstallProgress& progress() { return progress_; }
  DeviceHint& hint() { return hint_; }
  InstallTurn& turn() { return turn_; }
  InstallJobs& jobs() { return jobs_; }
  // A number no other install of this service has had; the headset's aside folders carry it.
  unsigned long next_install_number() { return ++installs_made_; }

 private:
  const InstallOptions options_;
  MapCatalog catalog_;
  InstallProgress progress_;
  DeviceHint hint_;
  InstallTurn turn_;
  InstallJobs jobs_;
  std::atomic<unsigned long> installs_made_{0};
};

}  // namespace vxp
