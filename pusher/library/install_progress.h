// What the install that has the headset's turn is doing, for GET /api/push/progress.
// Thread-safe: written by the installing request, read by any other.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace vxp {

struct ProgressSnapshot {
  std::string phase = "idle";  // "idle", "preparing", "copying" or "moving"
  std::string name;            // the map's folder name, once it is known
  std::string title;           // the song's title from Info.dat, once it is known
  uint64_t done_bytes = 0;
  uint64_t total_bytes = 0;
  std::string serial;  // the device the install speaks to ("" when none was chosen)
};

class InstallProgress {
 public:
  // An install for the device `serial` has taken the turn.
  void begin(std::string serial) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ = {"preparing", "", "", 0, 0, std::move(serial)};
  }
  // The install under way enters `phase`; its device stays.
  void set(std::string phase, std::string name, uint64_t done, uint64_t total) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ = {std::move(phase),      std::move(name), std::move(now_.title), done, total,
            std::move(now_.serial)};
  }
  void set_title(std::string title) {
    std::lock_guard<std::mutex> lock(mu_);
    now_.title = std::move(title);
  }
  void set_done(uint64_t done) {
    std::lock_guard<std::mutex> lock(mu_);
    now_.done_bytes = done;
  }
  void end() {
    std::lock_guard<std::mutex> lock(mu_);
    now_ = {};
  }
  ProgressSnapshot get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }

 private:
  mutable std::mutex mu_;
  ProgressSnapshot now_;
};

}  // namespace vxp
