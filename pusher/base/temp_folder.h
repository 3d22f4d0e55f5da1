// A uniquely named folder for one request's work, private to the user.
// Safe from any thread.
#pragma once

#include <filesystem>
#include <string>

namespace vxp {

// Creates `parent`/`prefix`<unique part> and returns it. Throws std::system_error.
std::filesystem::path make_private_folder(const std::filesystem::path& parent,
                                          const std::string& prefix);

}  // namespace vxp
