// The local web service: the page, GET /api/quest/status and POST /api/push, on 127.0.0.1.
// One Service per server; each connection is handled on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "adb.h"
#include "install_progress.h"
#include "process.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vxp {

// The largest request body read: 300 MiB.
inline constexpr size_t MAX_CONTENT_LENGTH = 314'572'800;
// The map copy's limits: ended when adb reports no progress for PUSH_STALL, or past
// PUSH_TIMEOUT plus the time the map needs at PUSH_SLOWEST_RATE.
inline constexpr std::chrono::seconds PUSH_TIMEOUT{300};
inline constexpr std::chrono::seconds PUSH_STALL{60};
inline constexpr uint64_t PUSH_SLOWEST_RATE = 1'000'000;

struct ServiceOptions {
  std::filesystem::path base;       // static/ and bin/ below it; empty: BASE()
  ProcessRunner* runner = nullptr;  // null: the system's runner
  std::filesystem::path temp_dir;   // work folders; empty: the system's temporary folder
  std::chrono::milliseconds adb_timeout = ADB_DEFAULT_TIMEOUT;
  std::chrono::milliseconds push_timeout = PUSH_TIMEOUT;
  std::chrono::milliseconds push_stall = PUSH_STALL;
  uint64_t push_slowest_rate = PUSH_SLOWEST_RATE;
  size_t max_content_length = MAX_CONTENT_LENGTH;
};

class Service {
 public:
  explicit Service(ServiceOptions options = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds host:port (0 lets the system choose) and returns the bound port; -1 on failure.
  int bind(const std::string& host, int port);
  // Serves on the bound socket until stop(); returns false if it could not serve.
  bool listen();
  // bind then listen: the serving operation. False when the port cannot be bound.
  bool serve(const std::string& host, int port);
  void stop();
  int port() const { return port_.load(); }
  bool is_running() const;

  const ServiceOptions& options() const { return options_; }
  const HeadsetBridge& bridge() const { return bridge_; }
  // The install under way on the headset, for GET /api/push/progress.
  InstallProgress& progress() const { return progress_; }

 private:
  void install_routes();
  // Decides every request that no handler may see (a foreign sender, an unknown path or
  // method, a body over the cap) before its body is read; true when `res` holds the reply.
  bool screen(const httplib::Request& req, httplib::Response& res) const;

  ServiceOptions options_;
  HeadsetBridge bridge_;
  mutable InstallProgress progress_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<int> port_{0};
};

// The process's service object, built on first use with the default options.
Service& app();

}  // namespace vxp
