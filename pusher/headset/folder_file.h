// Small files written into a folder of the headset: each copied first to a hidden staging file
// of that very folder, then renamed over its name, so nothing ever reads half a file and a
// failed write leaves an old file of that name as it was. Stateless; safe from many threads,
// but two writes of one name must not overlap.
#pragma once

#include <filesystem>
#include <string>

#include "headset/adb.h"

namespace vxp {

// A hidden name for this process's next staging or script file: ".vexmoor-push-<owner>-<n>"
// followed by `ending`.
std::string hidden_file_name(const std::string& ending);

// Copies `bytes` to `folder`/`name` on the headset through a file in `temp_dir`, as it is (no
// staging): false when adb failed.
bool copy_file_in(const HeadsetBridge& bridge, const std::filesystem::path& temp_dir,
                  const std::string& folder, const std::string& name, const std::string& bytes);

// Writes `bytes` as `folder`/`name` through a staging file and a rename. Throws
// std::runtime_error with the headset's words when it failed; the staging file is then gone.
// A folder of that name is refused, not written into.
void write_folder_file(const HeadsetBridge& bridge, const std::filesystem::path& temp_dir,
                       const std::string& folder, const std::string& name,
                       const std::string& bytes);

}  // namespace vxp
