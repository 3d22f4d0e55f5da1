// One map archive installed on a headset, stage by stage: the headset checks (with the early
// preparation while an upload arrives, HeadsetPreflight), the work folder with the unpacking
// (MapWorkspace), the prepared install with the headset's turn (PreparedInstall), the plan
// among the maps already there (plan_install), the copy into the staging folder and the final
// move. Refusals and failures are thrown as InstallFailure; any other exception passes on.
// Safe from any thread: installs of one context take the headset's turn one at a time.
#pragma once

#include <string>

#include "headset/adb.h"
#include "library/headset_preflight.h"
#include "library/install_context.h"
#include "library/install_failure.h"
#include "library/map_workspace.h"
#include "library/prepared_install.h"

namespace vxp {

struct InstallOutcome {
  std::string name;  // the folder the map lies in
  bool already_installed = false;
  bool replaced = false;
};

// True when `file_name` ends in ".zip" in any letter case: the name an archive must have.
bool is_zip_name(const std::string& file_name);

// The stages once the headset is ready and the install prepared on `target`: the unpacked map
// checked and planned, the copy (its progress published) and the final move; the map is then
// remembered by the catalog. `bridge` is the request's.
InstallOutcome finish_install(InstallContext& context, const HeadsetBridge& bridge,
                              PreparedInstall& prepared, MapWorkspace& work);

// Installs an archive already on the host, such as a spooled download, on the device `bridge`
// speaks to, with the checks, progress and outcome of an uploaded one: "not_zip" for a name
// without ".zip", the device state, "no_mods", the host's space, the archive, the headset's
// space and the copy. `save_as` puts the archive at the path it is given.
InstallOutcome install_map_file(InstallContext& context, const HeadsetBridge& bridge,
                                const std::string& file_name, const SaveArchive& save_as);

}  // namespace vxp
