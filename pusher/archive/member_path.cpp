#include "archive/member_path.h"

#include "archive/map_name.h"

namespace vxp {

namespace {

bool is_separator(char c, bool windows) {
  return c == '/' || (windows && c == '\\');
}

bool drive_prefix(std::string_view s) {
  return s.size() >= 2 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')) &&
         s[1] == ':';
}

}  // namespace

std::optional<MemberPath> clean_member_path(std::string_view stored, bool windows) {
  MemberPath out;
  out.folder = !stored.empty() && is_separator(stored.back(), windows);

  std::size_t pos = 0;
  while (pos <= stored.size()) {
    std::size_t end = pos;
    while (end < stored.size() && !is_separator(stored[end], windows)) ++end;
    std::string_view part = stored.substr(pos, end - pos);
    pos = end + 1;

    // A first component with a drive prefix ("C:x", "C:C:x") would make the whole relative
    // path rooted on another drive when joined on Windows.
    if (windows && out.relative.empty()) {
      while (drive_prefix(part)) part.remove_prefix(2);
    }
    if (part.empty() || part == "." || part == "..") continue;
    // A longer name could be written neither here nor on the headset.
    part = utf8_prefix(part, MAX_NAME_BYTES);
    if (!out.relative.empty()) out.relative += '/';
    out.relative.append(part);
  }
  if (out.relative.empty()) return std::nullopt;
  return out;
}

}  // namespace vxp
