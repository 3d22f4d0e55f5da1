// Facts about the platform the program is built for, as constants.
// Compile-time only; safe from any thread.
#pragma once

namespace vxp {

#ifdef _WIN32
inline constexpr bool IS_WIN = true;
#else
inline constexpr bool IS_WIN = false;
#endif

}  // namespace vxp
