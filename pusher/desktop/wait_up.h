// The readiness wait: polls an address until it answers with a success status.
// Stateless; safe from any thread.
#pragma once

#include <chrono>
#include <string>

namespace vxp {

inline constexpr std::chrono::seconds READY_TIMEOUT{15};
inline constexpr std::chrono::seconds READY_ATTEMPT_LIMIT{1};
inline constexpr std::chrono::milliseconds READY_PAUSE{200};

// Sends GET requests for `url` ("http://host:port[/path]"; no path means "/"), each limited
// to one second, with a pause of 0.2 s after each failed one. True as soon as one answer has
// a status from 200 to 299; false once `timeout` has passed (the time is tested before each
// attempt, so the last attempt and pause may run past it). Failed attempts are never thrown.
bool wait_up(const std::string& url, std::chrono::duration<double> timeout = READY_TIMEOUT);

}  // namespace vxp
