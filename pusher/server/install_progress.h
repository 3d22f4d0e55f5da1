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
  uint64_t done_bytes = 0;
  uint64_t total_bytes = 0;
};

class InstallProgress {
 public:
  void set(ProgressSnapshot s) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ = std::move(s);
  }
  void set_done(uint64_t done) {
    std::lock_guard<std::mutex> lock(mu_);
    now_.done_bytes = done;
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
