/*
 * Recognises links by their scheme prefix, in any letter case, and leaves it to parse_key to judge
 * what follows.
 */
#include "site/one_click.h"

#include "base/text.h"
#include "site/site_map.h"

namespace vxp {

namespace {

const std::string PREFIX = std::string(ONE_CLICK_SCHEME) + "://";

}  // namespace

bool is_one_click(const std::string& arg) {
  return arg.size() >= PREFIX.size() && same_ignoring_case(arg.substr(0, PREFIX.size()), PREFIX);
}

std::optional<std::string> one_click_key(const std::string& link) {
  if (!is_one_click(link)) return std::nullopt;
  std::string rest = link.substr(PREFIX.size());
  // Only one slash is dropped: "1a2b//" reaches parse_key as "1a2b/".
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  return parse_key(rest);
}

}  // namespace vxp
