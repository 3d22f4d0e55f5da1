// libFuzzer target: any bytes as an uploaded map archive. extract_map may refuse them with
// MapError; anything else that escapes, and every sanitizer report, is a crash.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/extract_fs.h"
#include "archive/map_archive.h"
#include "base/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The host file system with the free space capped, so that archives declaring gigabytes are
// refused at once and every run stays small.
class CappedFs : public vxp::ExtractFs {
 public:
  std::uintmax_t free_space(const fs::path& p) override {
    const std::uintmax_t real = vxp::host_fs().free_space(p);
    return real < CAP ? real : CAP;
  }
  std::uintmax_t capacity(const fs::path& p) override { return vxp::host_fs().capacity(p); }
  void create_folders(const fs::path& f) override { vxp::host_fs().create_folders(f); }
  std::unique_ptr<vxp::OutputFile> create_file(const fs::path& f) override {
    return vxp::host_fs().create_file(f);
  }

 private:
  static constexpr std::uintmax_t CAP = 64u << 20;
};

const fs::path& work_dir() {
  static const vxp::TempFolder dir("vxp-fuzz-");
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path zip = work_dir() / "map.zip";
  const fs::path dest = work_dir() / "m";
  fs::remove_all(dest);
  {
    std::ofstream out(zip, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CappedFs capped;
  try {
    const vxp::ExtractedMap got = vxp::extract_map(zip, dest, "fuzz.zip", capped);
    // Whatever the archive held, the map folder is dest or one of its own folders.
    if (got.folder != dest && got.folder.parent_path() != dest) abort();
    if (got.name.empty()) abort();
  } catch (const vxp::MapError&) {
    // A refused archive (bad_zip or no_info) is an expected outcome.
  }
  // Nothing may appear beside the archive and its destination.
  for (const auto& e : fs::directory_iterator(work_dir())) {
    if (e.path() != zip && e.path() != dest) abort();
  }
  return 0;
}
