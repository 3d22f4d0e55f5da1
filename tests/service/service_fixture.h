// A real Service on a free loopback port, with the scripted fake adb as its bundled tool.
// Each test gets its own base folder, scenario folder and work-folder root.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "raw_connection.h"
#include "server/service.h"
#include "temp_dir.h"

namespace vxp::testing {

// The serial of the device that ready_headset() lists.
inline constexpr const char* SERIAL = "1WMHH0ABC";

// `args` as a command for that device: after "-s <serial>".
inline std::vector<std::string> on_device(std::vector<std::string> args) {
  args.insert(args.begin(), {"-s", SERIAL});
  return args;
}

// A call without its leading "-s <serial>".
inline std::vector<std::string> after_serial(std::vector<std::string> call) {
  if (call.size() >= 2 && call[0] == "-s") call.erase(call.begin(), call.begin() + 2);
  return call;
}

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void TearDown() override { stop(); }

  // (Re)starts the service with `tweak` applied to its options.
  void start(std::function<void(ServiceOptions&)> tweak) {
    stop();
    std::filesystem::create_directories(base() / "static");
    std::filesystem::create_directories(base() / "bin");
    std::filesystem::create_directories(headset() / "sdcard");
    std::filesystem::create_directories(tmp());
    write_file(base() / "static" / "index.html", "<!doctype html><title>t</title>");
    std::filesystem::copy_file(FAKE_ADB, base() / "bin" / "adb",
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod((base() / "bin" / "adb").c_str(), 0755);
    ::setenv("FAKE_ADB_DIR", headset().c_str(), 1);

    ServiceOptions opts;
    opts.base = base();
    opts.temp_dir = tmp();
    if (tweak) tweak(opts);
    service_ = std::make_unique<Service>(opts);
    port_ = service_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { service_->listen(); });
    while (!service_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void stop() {
    if (!service_) return;
    service_->stop();
    thread_.join();
    service_.reset();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }

  std::filesystem::path base() const { return dir_.path() / "base"; }
  std::filesystem::path headset() const { return dir_.path() / "headset"; }
  std::filesystem::path sdcard() const { return headset() / "sdcard"; }
  std::filesystem::path tmp() const { return dir_.path() / "tmp"; }

  // Scenario files of the fake adb (see tests/support/fake_adb.sh).
  void scenario(const std::string& name, const std::string& content) {
    write_file(headset() / name, content);
  }
  void ready_headset(const std::string& model = "Quest 3\n") {
    scenario("devices", std::string("List of devices attached\n") + SERIAL + "\tdevice\n\n");
    scenario("model", model);
  }
  void make_target(size_t which = 0) {
    std::filesystem::create_directories(sdcard() / QUEST_PATHS[which].substr(strlen("/sdcard/")));
  }

  // Every adb invocation so far without its "-s <serial>" (see raw_adb_calls()).
  std::vector<std::vector<std::string>> adb_calls() const {
    auto calls = raw_adb_calls();
    for (auto& c : calls) c = after_serial(std::move(c));
    return calls;
  }
  // Every adb invocation so far, as argument vectors without the tool.
  std::vector<std::vector<std::string>> raw_adb_calls() const {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(headset() / "log");
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> args;
      std::string arg;
      for (char c : line) {
        if (c == '\x1f') {
          args.push_back(arg);
          arg.clear();
        } else {
          arg += c;
        }
      }
      calls.push_back(args);
    }
    return calls;
  }

  // A POST /api/push of `map` as `filename` of which only the first half has been sent; the
  // rest goes with finish(), which gives the whole reply.
  struct HalfUpload {
    RawConnection conn;
    std::string rest;
    // The reply ends with the connection (Connection: close); a loaded machine may be slow to
    // send it, so only a long silence counts as none.
    std::string finish() { return conn.send(rest) ? conn.read_all(std::chrono::seconds(60)) : ""; }
  };
  HalfUpload half_upload(const std::string& map, const std::string& filename) {
    const std::string head = "--XX\r\nContent-Disposition: form-data; name=\"map\"; filename=\"" +
                             filename + "\"\r\n\r\n";
    const std::string tail = "\r\n--XX--\r\n";
    HalfUpload up{RawConnection(port_), map.substr(map.size() / 2) + tail};
    EXPECT_TRUE(up.conn.send("POST /api/push HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                             "\r\nContent-Type: multipart/form-data; boundary=XX\r\n"
                             "Connection: close\r\nContent-Length: " +
                             std::to_string(head.size() + map.size() + tail.size()) + "\r\n\r\n" +
                             head + map.substr(0, map.size() / 2)));
    return up;
  }

  TempDir dir_;
  std::unique_ptr<Service> service_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vxp::testing
