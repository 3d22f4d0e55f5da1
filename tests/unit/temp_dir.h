// A fresh folder below the system's temporary folder, removed with everything in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "base/temp_folder.h"

namespace vxp::testing {

class TempDir : public TempFolder {
 public:
  TempDir() : TempFolder("vxp-test-") {}
};

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

}  // namespace vxp::testing
