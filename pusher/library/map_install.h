// One map archive installed on a headset (each map of a map pack in turn, each with its own
// outcome), stage by stage: the headset checks (with the early
// preparation while an upload arrives, HeadsetPreflight), the work folder with the unpacking
// (MapWorkspace), the prepared install with the headset's turn (PreparedInstall), the plan
// among the maps already there (plan_install), the copy into the staging folder and the final
// move. Refusals and failures are thrown as InstallFailure; any other exception passes on.
// Safe from any thread: installs of one context take the headset's turn one at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "headset/adb.h"
#include "library/headset_preflight.h"
#include "library/install_context.h"
#include "library/install_failure.h"
#include "library/install_plan.h"
#include "library/map_workspace.h"
#include "library/prepared_install.h"
#include "library/uploaded_map.h"

namespace vxp {

struct InstallOutcome {
  std::string name;  // the folder the map lies in
  bool already_installed = false;
  bool replaced = false;
  bool repaired = false;  // a copy of the same map that had lost or changed a file, copied again
};

// One map of an archive: installed (or found there), or why not.
struct MapOutcome {
  std::string source;  // its folder in the archive; empty when the archive is the map
  std::string title;   // the song's title, once its Info.dat was read
  std::optional<InstallOutcome> installed;
  std::optional<InstallFailure> failure;  // set when `installed` is not
};

// What a caller adds to an install: its own folder name, a check of the unpacked map before
// anything on the headset changes, a folder to put the map in place of (with a check of what
// that folder holds), and the player's choice for a new version of a song installed under
// another folder. The checks throw to refuse the install.
struct InstallChoices {
  std::optional<std::string> name;  // a clean folder name (clean_name), in place of the archive's
  std::function<void(const std::filesystem::path& folder, const UploadedMap& map)> check;
  std::optional<std::string> replace;  // an installed folder; InstallFailure 404 when none
  std::function<void(const InstalledMap& old)> check_replace;
  // The install's registration, when it may be cancelled: its flag is looked at between the
  // stages and stops the copy (InstallFailure 409 "cancelled"); the final move, once begun,
  // runs to its end.
  const InstallJobs::Entry* job = nullptr;
  // ask: such a map is not installed but refused with InstallFailure 409 "new_version", its
  // `folder` the one holding the earlier version.
  NewVersion new_version = NewVersion::ask;
  bool first_map_only = false;  // an archive that is one map by its nature (a download)
};

// True when `file_name` ends in ".zip" in any letter case: the name an archive must have.
bool is_zip_name(const std::string& file_name);

// The stages once the headset is ready and the install prepared on `target`, for each map the
// archive holds in turn: the unpacked map checked and planned, the copy (its progress
// published) and the final move; the map is then remembered by the catalog. `bridge` is the
// request's. An archive of one map throws its failure; in a map pack each map's failure is its
// outcome, and after a failed copy the maps after it are not tried (their failure says so).
std::vector<MapOutcome> finish_install(InstallContext& context, const HeadsetBridge& bridge,
                                       PreparedInstall& prepared, MapWorkspace& work,
                                       const InstallChoices& choices = {});

// Installs an archive already on the host, such as a spooled download, on the device `bridge`
// speaks to, with the checks, progress and outcome of an uploaded one: "not_zip" for a name
// without ".zip", the device state, "no_mods", the host's space, the archive, the headset's
// space and the copy. `save_as` puts the archive at the path it is given; `choices` as for
// finish_install.
std::vector<MapOutcome> install_map_file(InstallContext& context, const HeadsetBridge& bridge,
                                         const std::string& file_name, const SaveArchive& save_as,
                                         const InstallChoices& choices = {});

}  // namespace vxp
