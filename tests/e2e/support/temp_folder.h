// Where the end-to-end tests make their temporary folders.
#pragma once

#include <filesystem>

#include "base/temp_folder.h"

namespace vxp::e2e {

// Short and below /tmp: the adb server's Unix socket path must stay under 108 bytes.
inline const std::filesystem::path SHORT_TMP = "/tmp";

}  // namespace vxp::e2e
