// Helper for log_streams_test: a fresh process (untouched stdio) that runs the stream check
// on argv[1], then writes a line to each stream and has a child process do the same.
// Exit status 0: done; 3: the log was refused; 4: standard input was reopened.
#include <cstdio>
#include <cstdlib>

#include "desktop/log_streams.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool in_missing = vxp::stream_missing(0);
  if (!vxp::redirect_missing_streams(argv[1])) return 3;
  if (in_missing && !vxp::stream_missing(0)) return 4;
  std::printf("out line\n");
  std::fprintf(stderr, "err line\n");
  if (std::system("echo child out; echo child err >&2") != 0) return 5;
  return 0;
}
