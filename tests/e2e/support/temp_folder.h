// A fresh folder below the system's temporary folder, removed with everything in it.
// One owner; not shared between threads.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vxp::e2e {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "vxp-e2e-") {
    // Short and below /tmp: the adb server's Unix socket path must stay under 108 bytes.
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vxp::e2e
