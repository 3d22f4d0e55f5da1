/*
 * Starts the fake headset program, takes its port from the first line it prints, and gets adb to
 * list it under a serial made from that port. attach() and unplug() return only when the device
 * list agrees, and throw otherwise, so a test can ask for a status straight afterwards. Up to two
 * children are held: the program, and for the "offline" profile a connect still waiting.
 */
#include "fake_headset.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef VXP_FAKEHEADSET
#error VXP_FAKEHEADSET must name the fake headset program
#endif

namespace vxp::e2e {

namespace fs = std::filesystem;

FakeHeadset::FakeHeadset(const fs::path& dir, HeadsetOptions options)
    : options_(std::move(options)), sdcard_(dir / "sdcard"), log_(dir / "fakeheadset.log") {
  // This also makes `dir` itself, which must exist for the child's log to be created in it.
  fs::create_directories(sdcard_);
  std::vector<std::string> argv{VXP_FAKEHEADSET,  "--sdcard", sdcard_.string(), "--profile",
                                options_.profile, "--model",  options_.model};
  if (!options_.shell_v2) argv.push_back("--no-shell-v2");
  argv.insert(argv.end(), options_.extra.begin(), options_.extra.end());
  process_ = std::make_unique<Child>(argv, log_);
  auto line = process_->read_line(std::chrono::seconds(10));
  // No line means that the program ended or stayed silent for ten seconds; its standard error,
  // read back through log(), goes into the message.
  if (!line || line->empty()) throw std::runtime_error("the fake headset did not start:\n" + log());
  port_ = std::stoi(*line);
}

FakeHeadset::~FakeHeadset() {
  if (connecting_) connecting_->stop();
  if (process_) process_->stop();
}

void FakeHeadset::attach(const AdbServer& adb) {
  // adb's word for a usable headset is "device"; the other profiles are named by the very word adb
  // shows.
  const std::string expected = options_.profile == "ready" ? "device" : options_.profile;
  if (options_.profile == "offline") {
    // adb waits about ten seconds for an answer to its CNXN; the device is listed meanwhile.
    connecting_ =
        std::make_unique<Child>(std::vector<std::string>{adb.tool().string(), "connect", serial()},
                                log_.parent_path() / "adb-connect.log");
  } else {
    const auto r = adb.adb({"connect", serial()});
    const std::string want =
        options_.profile == "ready" ? "connected to " : "failed to authenticate";
    // The printed text decides, not the exit code: for "unauthorized" a refused connect is the
    // wanted result.
    if (r.std_out.find(want) == std::string::npos) {
      throw std::runtime_error("adb connect printed: " + r.std_out + r.std_err);
    }
  }
  if (!adb.wait_for_state(serial(), expected)) {
    throw std::runtime_error("the headset never showed as " + expected + "; devices:\n" +
                             adb.adb({"devices"}).std_out);
  }
}

void FakeHeadset::unplug(const AdbServer& adb) {
  kill();
  adb.adb({"disconnect", serial()});
  if (!adb.wait_for_state(serial(), "")) throw std::runtime_error("adb still lists the headset");
}

void FakeHeadset::kill() {
  if (connecting_) connecting_->stop();
  process_->stop();
}

fs::path FakeHeadset::host(const std::string& headset_path) const {
  const std::string prefix = "/sdcard/";
  // The slash after "sdcard" is cut off too: "/sdcard/ModData" becomes "ModData". Appending a path
  // that starts with a slash would replace sdcard_ and lead out of the test's folder.
  if (headset_path.rfind(prefix, 0) != 0) throw std::invalid_argument(headset_path);
  return sdcard_ / fs::path(headset_path.substr(prefix.size()));
}

std::string FakeHeadset::log() const {
  std::ifstream in(log_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vxp::e2e
