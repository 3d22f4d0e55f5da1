// Environment variables read as UTF-16, so values outside the ANSI code page survive.
// Safe from any thread that does not change the environment at the same time.
#pragma once

#include <optional>
#include <string>

namespace vxp {

// The value of `name`, or nothing when it is not set.
std::optional<std::wstring> env_utf16(const wchar_t* name);

}  // namespace vxp
