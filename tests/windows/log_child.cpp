// A child for the log-file test: puts the log file in the place of missing streams, as the
// desktop launch does, then writes one line to each stream.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "desktop/log_streams.h"

int main() {
  std::string why;
  if (!vxp::redirect_missing_streams(vxp::log_file_path(), &why)) {
    std::ofstream(vxp::log_file_path().parent_path() / "why.txt") << why;  // for the test
    return 3;
  }
  std::printf("out: Ünïcödé\n");
  std::cerr << "err: 日本" << std::endl;
  return 0;
}
