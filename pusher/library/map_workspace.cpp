/*
 * Saves the archive, starts the unpacking on another thread and holds failures back until they are
 * asked for. After a failed save the unpacking is never started, so unpacked() calls check_saved()
 * first, which throws before the task's result is asked for.
 */
#include "library/map_workspace.h"

#include <system_error>

#include "archive/extract_fs.h"
#include "archive/map_error.h"
#include "library/install_failure.h"
#include "library/reply_codes.h"

namespace vxp {

namespace {

// A full temporary folder has a code of its own: the archive is not to blame.
InstallFailure host_full() {
  return InstallFailure(507, failure_code(MapFailure::host_full));
}

}  // namespace

MapWorkspace::MapWorkspace(const std::filesystem::path& temp_dir, const SaveArchive& save_as,
                           const std::string& file_name) {
  try {
    folder_.emplace("vxpush-", temp_dir);
    // Only a std::system_error, which includes filesystem errors, is kept for later; anything else
    // thrown by `save_as` leaves the constructor at once.
    save_as(folder_->path() / "map.zip");
  } catch (const std::system_error&) {
    save_failed_ = std::current_exception();
    return;
  }
  unpacking_.start([this, file_name] {
    return extract_maps(folder_->path() / "map.zip", folder_->path() / "m", file_name);
  });
}

void MapWorkspace::check_saved() const {
  if (!save_failed_) return;
  try {
    std::rethrow_exception(save_failed_);
  } catch (const std::system_error& e) {
    if (is_disk_full(e)) throw host_full();
    throw;
  }
}

std::vector<ExtractedMap> MapWorkspace::unpacked() {
  check_saved();
  try {
    return unpacking_.get();
  } catch (const MapError& e) {
    if (e.failure == MapFailure::host_full) throw host_full();
    throw InstallFailure(400, failure_code(e.failure),
                         e.detail.empty() ? std::nullopt : std::optional<std::string>(e.detail));
  }
}

}  // namespace vxp
