// The real web service, run inside the test on a free loopback port with the system's
// process runner (so the real adb on PATH), and a client for its two calls. The service
// serves on a thread of its own; the calls are made from the test's thread.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "server/service.h"

namespace vxp::e2e {

struct Reply {
  int status = 0;
  nlohmann::json body;  // null when the body was not JSON
};

class PushService {
 public:
  // `base` is the resource folder (static/, bin/); `work` holds the install work folders;
  // `adb_timeout` is the limit of every adb command but the copy.
  PushService(const std::filesystem::path& base, const std::filesystem::path& work,
              std::chrono::milliseconds adb_timeout = ADB_DEFAULT_TIMEOUT);
  ~PushService();
  PushService(const PushService&) = delete;
  PushService& operator=(const PushService&) = delete;

  Reply status() const;
  // POST /api/push with `zip` as the file part "map" named `file_name`.
  Reply push(const std::string& file_name, const std::string& zip) const;
  int port() const { return port_; }

 private:
  std::unique_ptr<Service> service_;
  std::thread thread_;
  int port_ = 0;
};

// GET or POST against any service on 127.0.0.1:`port` (the pushserver program too).
Reply get_status(int port);
Reply post_map(int port, const std::string& file_name, const std::string& zip);
// True once something answers HTTP on 127.0.0.1:`port`, false after `timeout`.
bool wait_until_serving(int port, std::chrono::milliseconds timeout);

}  // namespace vxp::e2e
