// A fresh folder private to the user (mode 0700), removed with everything in it when its owner
// goes. One owner; not shared between threads.
#pragma once

#include <filesystem>
#include <string>

namespace vxp {

class TempFolder {
 public:
  // Creates <parent>/<prefix>XXXXXX with the X's made unique; an empty `parent` is the system's
  // temporary folder. Throws std::system_error (std::filesystem::filesystem_error included).
  explicit TempFolder(const std::string& prefix = "vxp-", const std::filesystem::path& parent = {});
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vxp
