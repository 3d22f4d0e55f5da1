// One map archive installed on a headset, stage by stage: the headset checks (with the early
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

#include "headset/adb.h"
#include "library/headset_preflight.h"
#include "library/install_context.h"
#include "library/install_failure.h"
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

// What a caller adds to an install: its own folder name, a check of the unpacked map before
// anything on the headset changes, and a folder to put the map in place of (with a check of
// what that folder holds). The checks throw to refuse the install.
struct InstallChoices {
  std::optional<std::string> name;  // a clean folder name (clean_name), in place of the archive's
  std::function<void(const std::filesystem::path& folder, const UploadedMap& map)> check;
  std::optional<std::string> replace;  // an installed folder; InstallFailure 404 when none
  std::function<void(const InstalledMap& old)> check_replace;
};

// True when `file_name` ends in ".zip" in any letter case: the name an archive must have.
bool is_zip_name(const std::string& file_name);

// The stages once the headset is ready and the install prepared on `target`: the unpacked map
// checked and planned, the copy (its progress published) and the final move; the map is then
// remembered by the catalog. `bridge` is the request's.
InstallOutcome finish_install(InstallContext& context, const HeadsetBridge& bridge,
                              PreparedInstall& prepared, MapWorkspace& work,
                              const InstallChoices& choices = {});

// Installs an archive already on the host, such as a spooled download, on the device `bridge`
// speaks to, with the checks, progress and outcome of an uploaded one: "not_zip" for a name
// without ".zip", the device state, "no_mods", the host's space, the archive, the headset's
// space and the copy. `save_as` puts the archive at the path it is given; `choices` as for
// finish_install.
InstallOutcome install_map_file(InstallContext& context, const HeadsetBridge& bridge,
                                const std::string& file_name, const SaveArchive& save_as,
                                const InstallChoices& choices = {});

}  // namespace vxp
