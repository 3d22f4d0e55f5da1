// The site's one-click links ("beatsaver://<key>", a trailing '/' allowed) as the app receives
// them on its command line or from a later launch. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace vxp {

inline constexpr const char* ONE_CLICK_SCHEME = "beatsaver";

// True when `arg` names the one-click scheme at all (and so is a link, good or bad).
bool is_one_click(const std::string& arg);

// The key of a one-click link, lower case; nothing when it is not exactly such a link.
std::optional<std::string> one_click_key(const std::string& link);

}  // namespace vxp
