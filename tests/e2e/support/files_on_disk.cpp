/*
 * Writes test files and reads whole folders back byte for byte, so that a test can compare them
 * with the files it put in.
 */
#include "files_on_disk.h"

#include <fstream>
#include <sstream>

namespace vxp::e2e {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

Files tree(const fs::path& dir) {
  Files out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Folders are skipped, so an empty one leaves no trace.
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    out[e.path().lexically_relative(dir).string()] = s.str();
  }
  return out;
}

}  // namespace vxp::e2e
