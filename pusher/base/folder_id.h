// How the API names a map folder: a text that gives back every byte of the folder's name.
// Valid UTF-8 stays as it is (so a plain name is its own id); "%", control characters and
// every byte that is not part of valid UTF-8 become "%XX". Two folders whose names differ
// in any byte have two ids. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace vxp {

std::string folder_id(const std::string& name);

// The name an id stands for; nothing for a "%" not followed by two hex digits.
std::optional<std::string> folder_of_id(const std::string& id);

}  // namespace vxp
