// Base64 decoding: the text checked here, the groups decoded by the platform's own crypto
// library. Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vxp {

// The bytes that `text` encodes (standard alphabet with `=` padding; line breaks, spaces and
// tabs between groups ignored); nothing when it is no such text.
std::optional<std::string> decode_base64(std::string_view text);

// The platform's part: `groups` is non-empty, whole four-character groups of the alphabet,
// padded only at its end.
std::optional<std::string> decode_base64_groups(std::string_view groups);

}  // namespace vxp
