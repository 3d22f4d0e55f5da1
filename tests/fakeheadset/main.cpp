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
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/temp_folder.h"
#include "connection.h"
#include "device.h"

namespace fs = std::filesystem;
using namespace fakeheadset;

namespace {

// The headset's /system/bin in `dir`: sh is mksh, getprop knows the model, ip tells the
// Wi-Fi address, and with a storage size df tells what is left of it (else the host's df
// answers for the folder behind /sdcard).
void fill_fakebin(const fs::path& dir, const Options& options) {
  fs::create_symlink("/usr/bin/mksh", dir / "sh");
  std::ofstream(dir / ".model") << options.model << "\n";
  std::ofstream(dir / "getprop") << "#!/system/bin/sh\n"
                                    "[ \"$1\" = ro.product.model ] && exec cat /system/bin/.model\n"
                                    "echo\n";
  std::ofstream(dir / "ip")
      << "#!/system/bin/sh\n"
         "echo '3: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 state UP'\n"
         "echo '    inet "
      << options.wifi_address
      << "/24 scope global wlan0'\n"
         "echo '       valid_lft forever preferred_lft forever'\n";
  std::vector<const char*> tools{"getprop", "ip"};
  if (options.hold_staging_move) {
    // A move held open between its two renames: the mv of a staging folder into place first
    // leaves /sdcard/.move-held, for a test to wait for, then never ends (until the headset
    // goes away). Every other mv is the real one.
    std::ofstream(dir / "mv") << "#!/system/bin/sh\n"
                                 "case \"$1\" in\n"
                                 "  */.vexmoor-push-*/* | *-aside-*) ;;\n"
                                 "  */.vexmoor-push-*) : >/sdcard/.move-held; exec sleep 600 ;;\n"
                                 "esac\n"
                                 "exec /usr/bin/mv \"$@\"\n";
    tools.push_back("mv");
  }
  if (options.hold_aside_removal) {
    // The old map's removal after a move that outlasts any limit: an rm of an aside folder
    // leaves /sdcard/.removal-held, then never ends. Every other rm is the real one.
    std::ofstream(dir / "rm") << "#!/system/bin/sh\n"
                                 "for a in \"$@\"; do case \"$a\" in\n"
                                 "  *-aside-*) : >/sdcard/.removal-held; exec sleep 600 ;;\n"
                                 "esac; done\n"
                                 "exec /usr/bin/rm \"$@\"\n";
    tools.push_back("rm");
  }
  if (options.storage || options.df_free) {
    const uint64_t total = options.storage.value_or(64ull << 30);
    std::ofstream(dir / ".df") << df_report(total, options.df_free.value_or(total));
    std::ofstream(dir / "df") << "#!/system/bin/sh\nexec cat /system/bin/.df\n";
    tools.push_back("df");
  }
  for (const char* tool : tools) {
    fs::permissions(dir / tool, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  }
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

int listen_on(const std::string& address, int port, int& bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  return fd;
}

// Serves every adb host that connects, each connection on a thread of its own.
void accept_hosts(int listener, Device& device) {
  while (true) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    // Small packets (OKAY, short shell output) must not wait for Nagle's delayed ACK dance.
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::thread([&device, fd] {
      Connection conn(device, fd);
      conn.run();
    }).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parse_options(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(
        stderr,
        "fakeheadset: %s\n"
        "usage: fakeheadset --sdcard DIR [--port N] [--model TEXT]\n"
        "       [--profile ready|unauthorized|offline] [--no-shell-v2]\n"
        "       [--refuse GLOB]... [--readonly FOLDER]... [--drop-after BYTES]\n"
        "       [--storage BYTES] [--df-free BYTES] [--rate BYTES_PER_SECOND]\n"
        "       [--stall-after BYTES] [--hold-staging-move] [--hold-aside-removal]\n"
        "       [--wifi-address IPV4] [--cut-exec-after BYTES] [--hold-exec-after BYTES]\n",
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
  fill_fakebin(fakebin, options);
  std::thread([stop_signals, fakebin] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    std::error_code ec;
    fs::remove_all(fakebin, ec);
    std::_Exit(0);
  }).detach();

  int port = 0;
  const int listener = listen_on("127.0.0.1", options.port, port);
  if (listener < 0) {
    std::fprintf(stderr, "fakeheadset: cannot listen on 127.0.0.1:%d: %s\n", options.port,
                 std::strerror(errno));
    return 1;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);

  // Lives until the process ends: connections and listeners refer to it.
  auto* device = new Device(options, fakebin);
  auto tcpip_mu = std::make_shared<std::mutex>();
  auto tcpip_ports = std::make_shared<std::set<int>>();
  device->listen_tcpip = [device, tcpip_mu, tcpip_ports](int tcp_port) {
    std::lock_guard<std::mutex> lock(*tcpip_mu);
    if (tcpip_ports->count(tcp_port)) return true;  // already listening there
    int bound = 0;
    const int fd = listen_on(device->options.wifi_address, tcp_port, bound);
    if (fd < 0) return false;
    tcpip_ports->insert(tcp_port);
    std::thread([fd, device] { accept_hosts(fd, *device); }).detach();
    return true;
  };
  accept_hosts(listener, *device);
  return 1;
}
