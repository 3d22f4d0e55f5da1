// The device the last headset request found ready, as a hint for the next install: a command
// that changes nothing may go to it while the device list is read. Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace vxp {

class DeviceHint {
 public:
  std::optional<std::string> get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return serial_;
  }
  void set(std::optional<std::string> serial) {
    std::lock_guard<std::mutex> lock(mu_);
    serial_ = std::move(serial);
  }

 private:
  mutable std::mutex mu_;
  std::optional<std::string> serial_;
};

}  // namespace vxp
