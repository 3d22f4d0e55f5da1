// Another copy of the program for tests that need a second process on one headset: the web
// service on a free loopback port, with the real adb on PATH. Arguments: the resource folder
// and the work folder. Prints the port on a line of its own, then serves until it is killed.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "push_service.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: other_copy BASE WORK\n");
    return 2;
  }
  try {
    vxp::e2e::PushService service(argv[1], argv[2]);
    std::printf("%d\n", service.port());
    std::fflush(stdout);
    for (;;) ::pause();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "other_copy: %s\n", e.what());
    return 1;
  }
}
