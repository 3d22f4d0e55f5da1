#include "desktop/wait_up.h"

#include <httplib.h>

#include <thread>

namespace vxp {

namespace {

// One GET; any failure (refused, no answer in time, an error status, a malformed address)
// is just a failed attempt.
bool attempt(const std::string& url) {
  try {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return false;
    const auto path_start = url.find('/', scheme_end + 3);
    const std::string origin = url.substr(0, path_start);
    const std::string path = path_start == std::string::npos ? "/" : url.substr(path_start);

    httplib::Client client(origin);
    client.set_connection_timeout(READY_ATTEMPT_LIMIT);
    client.set_read_timeout(READY_ATTEMPT_LIMIT);
    client.set_write_timeout(READY_ATTEMPT_LIMIT);
    auto res = client.Get(path);
    return res && res->status >= 200 && res->status <= 299;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool wait_up(const std::string& url, std::chrono::duration<double> timeout) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  while (Clock::now() - start < timeout) {
    if (attempt(url)) return true;
    std::this_thread::sleep_for(READY_PAUSE);
  }
  return false;
}

}  // namespace vxp
