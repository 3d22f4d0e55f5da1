// How this process names what it leaves beside the custom-levels folder (the staging folder,
// the aside folders of its moves, its scripts): ".vexmoor-push-<owner>...", the owner being
// "<mark>-<pid>". The mark tells this computer (on Linux: its process-id namespace) apart from
// others, from the machine's own id, so that a pid in a name with our mark can be checked
// against this computer's processes; a name with another mark says nothing of any process
// here. Without a machine id the owner is "<pid>" alone and no folder is ever judged by its
// pid. Thread-safe.
#pragma once

#include <string>

namespace vxp {

// 8 lower-case hex digits, or "" when the machine has no id to read.
const std::string& host_mark();

// "<mark>-<pid>", or "<pid>".
const std::string& staging_owner();

// Whether the process `pid` runs on this computer (one of another user counts).
bool process_alive(long pid);

// The text the mark is made of (the machine id, and on Linux the pid namespace); "" when none.
std::string machine_identity();

}  // namespace vxp
