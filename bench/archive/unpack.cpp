// Command-line front for the benchmark: unpacks one archive the way the install endpoint does.
#include <cstdio>
#include <exception>

#include "archive/map_archive.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <archive.zip> <dest>\n", argv[0]);
    return 64;
  }
  try {
    const vxp::ExtractedMap got = vxp::extract_map(argv[1], argv[2], "bench.zip");
    std::printf("%s\t%s\n", got.folder.c_str(), got.name.c_str());
  } catch (const vxp::MapError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
