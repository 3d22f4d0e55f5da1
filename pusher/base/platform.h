// Facts about the platform the program is built for, as constants.
// Compile-time only; safe from any thread.
#pragma once

namespace vxp {

enum class Platform { windows, macos, other };

#if defined(_WIN32)
inline constexpr Platform HOST_PLATFORM = Platform::windows;
#elif defined(__APPLE__)
inline constexpr Platform HOST_PLATFORM = Platform::macos;
#else
inline constexpr Platform HOST_PLATFORM = Platform::other;
#endif

inline constexpr bool IS_WIN = HOST_PLATFORM == Platform::windows;

}  // namespace vxp
