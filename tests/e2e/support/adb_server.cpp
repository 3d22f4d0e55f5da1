/*
 * Points this process's environment at a private adb server, starts it, and learns device states
 * from the text that `adb devices` prints. The constructor sets the variables before its first adb
 * run, because that run starts the server on the socket they name. Waiting for a state asks
 * state_of() again and again, which runs the client anew each time.
 */
#include "adb_server.h"

#include <stdlib.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/path_search.h"
#include "headset/adb.h"

namespace vxp::e2e {

namespace fs = std::filesystem;

AdbServer::AdbServer(const fs::path& dir) {
  auto tool = find_on_path("adb");
  if (!tool) throw std::runtime_error("adb is not on PATH");
  tool_ = *tool;
  fs::create_directories(dir / "home");
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("TMPDIR", dir.c_str(), 1);
  ::setenv("ADB_SERVER_SOCKET", ("localfilesystem:" + (dir / "adb.sock").string()).c_str(), 1);
  ::setenv("ADB_EMU", "0", 1);
  ::setenv("ADB_USB", "0", 1);
  ::setenv("ADB_MDNS", "0", 1);
  ::unsetenv("ANDROID_ADB_SERVER_PORT");
  ::unsetenv("ANDROID_SERIAL");
  auto r = adb({"start-server"});
  if (r.returncode != 0) throw std::runtime_error("adb start-server failed: " + r.std_err);
}

AdbServer::~AdbServer() {
  // An exception that left a destructor would end the whole test program.
  try {
    adb({"kill-server"}, std::chrono::seconds(5));
  } catch (const std::exception&) {
  }
}

ProcessResult AdbServer::adb(const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout) const {
  std::vector<std::string> argv{tool_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return system_runner().run(argv, timeout);
}

std::string AdbServer::state_of(const std::string& serial) const {
  // Splitting at white space turns the heading "List of devices attached" into serial "List" with
  // state "of", which matches no real serial.
  std::istringstream in(adb({"devices"}).std_out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string s, state;
    fields >> s >> state;
    if (s == serial) return state;
  }
  return "";
}

bool AdbServer::wait_for_state(const std::string& serial, const std::string& state,
                               std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (state_of(serial) == state) return true;
    // The state is read before the clock, so even a zero timeout gets one look.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vxp::e2e
