// The server-only launch: the service in the foreground on 127.0.0.1:8766, no fallback port.
#include <cstdio>
#include <cstring>

#include "base/version.h"
#include "server/service.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("pushserver %s\n", vxp::kVersion);
    return 0;
  }
  if (!vxp::app().serve("127.0.0.1", 8766)) {
    std::fprintf(stderr, "pushserver: cannot listen on 127.0.0.1:8766\n");
    return 1;
  }
  return 0;
}
