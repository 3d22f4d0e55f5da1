// A fake Quest headset for end-to-end tests: listens on a loopback TCP port and speaks the
// device side of the adb protocol, so that `adb connect 127.0.0.1:<port>` makes it a device.
// Prints the port it got on the first line of standard output.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "base/temp_folder.h"
#include "connection.h"
#include "device.h"

namespace fs = std::filesystem;
using namespace fakeheadset;

namespace {

// The headset's /system/bin in `dir`: sh is mksh, getprop knows the model.
void fill_fakebin(const fs::path& dir, const std::string& model) {
  fs::create_symlink("/usr/bin/mksh", dir / "sh");
  std::ofstream(dir / ".model") << model << "\n";
  std::ofstream(dir / "getprop") << "#!/system/bin/sh\n"
                                    "[ \"$1\" = ro.product.model ] && exec cat /system/bin/.model\n"
                                    "echo\n";
  fs::permissions(dir / "getprop", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

int listen_loopback(int port, int& bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parse_options(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "fakeheadset: %s\n"
                 "usage: fakeheadset --sdcard DIR [--port N] [--model TEXT]\n"
                 "       [--profile ready|unauthorized|offline] [--no-shell-v2]\n"
                 "       [--refuse GLOB]... [--readonly FOLDER]... [--drop-after BYTES]\n"
                 "       [--storage BYTES] [--rate BYTES_PER_SECOND]\n",
                 e.what());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // SIGTERM and SIGINT are taken by one thread, so the temporary /system/bin goes with us.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const vxp::TempFolder fakebin_folder("fakeheadset-bin-");
  const fs::path& fakebin = fakebin_folder.path();
  fill_fakebin(fakebin, options.model);
  std::thread([stop_signals, fakebin] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    std::error_code ec;
    fs::remove_all(fakebin, ec);
    std::_Exit(0);
  }).detach();

  int port = 0;
  const int listener = listen_loopback(options.port, port);
  if (listener < 0) {
    std::fprintf(stderr, "fakeheadset: cannot listen on 127.0.0.1:%d: %s\n", options.port,
                 std::strerror(errno));
    return 1;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);

  auto device = std::make_shared<Device>(options, fakebin);
  while (true) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    // Small packets (OKAY, short shell output) must not wait for Nagle's delayed ACK dance.
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::thread([device, fd] {
      Connection conn(*device, fd);
      conn.run();
    }).detach();
  }
  return 1;
}
