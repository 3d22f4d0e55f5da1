// An install's work folder on the host: a private folder "vxpush-…" that takes the archive as
// map.zip and the maps unpacked from it into "m" (one, or each of a map pack's), on a thread of its
// own while the headset is asked about. Its failures are kept and raised when asked for, so that a
// headset problem still wins over a full temporary folder or a broken archive. Removed with
// everything in it when destroyed (after the unpacking has ended). One owner, one thread.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/map_archive.h"
#include "base/temp_folder.h"
#include "library/joined_task.h"

namespace vxp {

// Puts the archive's bytes at the given path (on the file system of the temporary folder) and
// lets go of every handle on them before it returns: the unpacking opens the file at once, and
// on Windows a handle still open (a spool file is opened without sharing) would refuse it.
using SaveArchive = std::function<void(const std::filesystem::path& as)>;

class MapWorkspace {
 public:
  // Makes the work folder in `temp_dir`, saves the archive there with `save_as` and starts
  // unpacking it; `file_name` is the archive's name as the client gave it (the map's name when
  // the archive tells none).
  MapWorkspace(const std::filesystem::path& temp_dir, const SaveArchive& save_as,
               const std::string& file_name);
  MapWorkspace(const MapWorkspace&) = delete;
  MapWorkspace& operator=(const MapWorkspace&) = delete;

  // Raises a failure to make the folder or save the archive: InstallFailure 507 "host_full" for
  // a full disk; others pass on.
  void check_saved() const;
  // Waits for the unpacking: each map folder and its name (extract_maps), or InstallFailure 400
  // "bad_zip" or "no_info" (with the unpacker's words when it has any; 507 "host_full" for a
  // full disk).
  std::vector<ExtractedMap> unpacked();

 private:
  std::optional<TempFolder> folder_;
  std::exception_ptr save_failed_;
  JoinedTask<std::vector<ExtractedMap>> unpacking_;  // last: joined before the folder goes
};

}  // namespace vxp
