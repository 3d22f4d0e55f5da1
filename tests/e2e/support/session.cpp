/*
 * Builds the test's parts in the initialiser list, in the order the members are declared, and
 * links the headset to the adb server last, when the service already runs.
 */
#include "session.h"

namespace vxp::e2e {

namespace fs = std::filesystem;

namespace {

// Returns the path so that a folder can be created inside the initialiser list, before the service
// gets it.
fs::path made(const fs::path& p) {
  fs::create_directories(p);
  return p;
}

}  // namespace

Session::Session(std::optional<HeadsetOptions> headset_options,
                 const std::function<void(ServiceOptions&)>& tweak)
    : adb(dir_.path()),
      headset([&]() -> std::optional<FakeHeadset> {
        if (!headset_options) return std::nullopt;
        // Built in place and returned without a copy or move.
        return std::optional<FakeHeadset>(std::in_place, dir_.path(), *headset_options);
      }()),
      work(made(dir_.path() / "work")),
      // An empty resource folder: no bundled adb, so the one on PATH is used.
      service(made(dir_.path() / "base"), work, tweak) {
  if (headset) headset->attach(adb);
}

void Session::make_headset_dir(const std::string& headset_path) const {
  // Needs a session that was made with a headset.
  fs::create_directories(headset->host(headset_path));
}

std::vector<std::string> Session::leftover_work_folders() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(work)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace vxp::e2e
