// A fresh folder below the system's temporary folder, removed with everything in it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace vxp::testing {

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = std::filesystem::temp_directory_path() / (L"vxp-test-" + std::to_wstring(rd()));
      // CreateDirectoryW fails if the name exists, so success means this object made the folder;
      // otherwise another random number is tried.
      if (::CreateDirectoryW(path_.c_str(), nullptr)) return;
    }
    throw std::runtime_error("no temporary folder");
  }
  ~TempFolder() {
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vxp::testing
