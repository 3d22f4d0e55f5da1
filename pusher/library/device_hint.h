// The device the last headset request found ready, and the custom-levels folder an install
// last found there, as a hint for the next install: commands that change nothing but this
// process's own staging folders may go to them while the device list is read. Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace vxp {

class DeviceHint {
 public:
  struct Place {
    std::string serial;
    std::optional<std::string> target;  // unknown until an install has found it
  };

  std::optional<Place> get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return place_;
  }
  // A device found ready; the folder found on it before is kept while it stays the same one.
  void set(std::optional<std::string> serial) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!serial) {
      place_.reset();
    } else if (!place_ || place_->serial != *serial) {
      place_ = Place{std::move(*serial), std::nullopt};
    }
  }
  // A device found ready, with its custom-levels folder (none: no mods).
  void set(std::string serial, std::optional<std::string> target) {
    std::lock_guard<std::mutex> lock(mu_);
    place_ = Place{std::move(serial), std::move(target)};
  }

 private:
  mutable std::mutex mu_;
  std::optional<Place> place_;
};

}  // namespace vxp
