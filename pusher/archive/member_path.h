// Turns a path stored in a zip archive into a relative path that stays below the destination.
// Pure text function; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vxp {

struct MemberPath {
  std::string relative;  // UTF-8 components joined with '/', never empty, never absolute
  bool folder = false;   // the stored path ended in a separator
};

// Cleaning rule: the stored path is split at '/' (with `windows`, also at '\\'); empty, "."
// and ".." components are dropped, so a leading '/' or "../" is simply removed and
// "a/../b" becomes "a/b"; with `windows`, drive prefixes ("C:") at the start are dropped too.
// A component over MAX_NAME_BYTES is cut to that length at a character boundary.
// Nothing is left (e.g. "/", "../"): nullopt, and the member is not written at all.
std::optional<MemberPath> clean_member_path(std::string_view stored, bool windows);

}  // namespace vxp
