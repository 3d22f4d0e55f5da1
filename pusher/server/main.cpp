// The server-only launch: the service in the foreground on 127.0.0.1:8766, no fallback port.
#include <cstdio>

#include "server/service.h"

int main() {
  if (!vxp::app().serve("127.0.0.1", 8766)) {
    std::fprintf(stderr, "pushserver: cannot listen on 127.0.0.1:8766\n");
    return 1;
  }
  return 0;
}
