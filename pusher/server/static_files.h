// Serves files from the static folder, and nothing outside it.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <string>

namespace vxp {

// Replies with the regular file `relative` below `dir`, or 404. Refuses "." and ".." segments,
// backslashes and NULs, and any path (links included) that resolves outside `dir`.
void serve_static_file(const std::filesystem::path& dir, const std::string& relative,
                       httplib::Response& res);

// The content type for a file name, by its extension.
std::string content_type_for(const std::string& name);

}  // namespace vxp
