// The real web service, run inside the test on a free loopback port with the system's
// process runner (so the real adb on PATH), and a client for its two calls. The service
// serves on a thread of its own; the calls are made from the test's thread.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "server/service.h"

namespace vxp::e2e {

struct Reply {
  int status = 0;
  nlohmann::json body;  // null when the body was not JSON
  std::string raw;      // the body as sent
  std::string content_type;
};

class PushService {
 public:
  // `base` is the resource folder (static/, bin/); `work` holds the install work folders;
  // `tweak` may change the other options (the copy's limits, say).
  PushService(const std::filesystem::path& base, const std::filesystem::path& work,
              const std::function<void(ServiceOptions&)>& tweak = {});
  ~PushService();
  PushService(const PushService&) = delete;
  PushService& operator=(const PushService&) = delete;

  // `query` ("serial=..." and the like) goes after "?" when not empty.
  Reply status(const std::string& query = "") const;
  // POST /api/push with `zip` as the file part "map" named `file_name`, after the text
  // fields `fields`.
  Reply push(const std::string& file_name, const std::string& zip, const std::string& query = "",
             const std::map<std::string, std::string>& fields = {}) const;
  // GET /api/push/progress.
  Reply progress(const std::string& query = "") const;
  // POST `path` with no body, and these headers.
  Reply post(const std::string& path, const httplib::Headers& headers = {}) const;
  // POST `path` with `body` as JSON.
  Reply post_json(const std::string& path, const nlohmann::json& body) const;
  // Any request; `path` as sent (percent-encode it first where needed).
  Reply request(const std::string& method, const std::string& path,
                const std::multimap<std::string, std::string>& headers = {}) const;
  int port() const { return port_; }
  Service& service() const { return *service_; }

 private:
  std::unique_ptr<Service> service_;
  std::thread thread_;
  int port_ = 0;
};

// `text` with every byte but ASCII letters and digits percent-encoded, for a path segment.
std::string url_encode(const std::string& text);

// GET or POST against any service on 127.0.0.1:`port` (the pushserver program too).
Reply get_status(int port, const std::string& query = "");
Reply post_map(int port, const std::string& file_name, const std::string& zip,
               const std::string& query = "",
               const std::map<std::string, std::string>& fields = {});
// POST /api/push with the archive at `zip_path` as the file part "map" named `file_name`,
// the form written as the file is read from disk, as a browser sends it.
Reply post_map_file(int port, const std::string& file_name, const std::filesystem::path& zip_path);
Reply get_progress(int port, const std::string& query = "");
// True once something answers HTTP on 127.0.0.1:`port`, false after `timeout`.
bool wait_until_serving(int port, std::chrono::milliseconds timeout);

}  // namespace vxp::e2e
