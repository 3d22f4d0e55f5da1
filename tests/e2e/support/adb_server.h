// A private adb server for one test process: its own HOME, TMPDIR and Unix socket, with USB,
// emulator and mDNS scanning off, set in this process's environment so that every adb run
// from here on (the service's included) reaches it. Killed on destruction. One per process,
// made before any other thread starts.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "headset/process.h"

namespace vxp::e2e {

class AdbServer {
 public:
  explicit AdbServer(const std::filesystem::path& dir);
  ~AdbServer();
  AdbServer(const AdbServer&) = delete;
  AdbServer& operator=(const AdbServer&) = delete;

  // Runs the real adb client with these arguments.
  ProcessResult adb(const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // The state word `adb devices` shows for `serial`, or "" when it is not listed.
  std::string state_of(const std::string& serial) const;
  // Polls until `serial` shows `state` ("" for gone); false after `timeout`.
  bool wait_for_state(const std::string& serial, const std::string& state,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  const std::filesystem::path& tool() const { return tool_; }

 private:
  std::filesystem::path tool_;
};

}  // namespace vxp::e2e
