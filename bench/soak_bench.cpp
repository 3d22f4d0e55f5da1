// Soaks the service with hostile load and reports its bounds, each against a baseline run
// beside it (the same server idle, or a status request with no load):
//   bench_soak members    an archive of 100,000 members: time to the refusal, peak memory
//   bench_soak headers    one connection sending 2,000,000 header lines: peak memory
//   bench_soak trickle    1,100 connections trickling a header line every 2 s into a server
//                         limited to 1,024 descriptors: status request times
//   bench_soak            all three
// The server is a child process on a free loopback port, with the scripted fake adb.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cstring>

#include "base/temp_folder.h"
#include "bench_util.h"
#include "headset/adb.h"
#include "server/service.h"

namespace fs = std::filesystem;
using namespace vxp;
using namespace vxp::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double MIB = 1024.0 * 1024.0;

// A server child on a free port; `max_fds` limits its descriptors.
struct Server {
  // Must stay declared before `dir`, which refers into it. It is destroyed after the destructor's
  // body has run, so the child is stopped before its folder goes.
  TempFolder folder{"vxp-soak-"};
  const fs::path& dir = folder.path();
  pid_t pid = -1;
  int port = 0;

  // Lays out the folders, forks the server and returns only once a status request has been
  // answered with 200. The child picks the port and passes it back through a pipe, so a figure
  // read right after construction is that of a running, idle server. A `max_fds` of 0 leaves the
  // descriptor limit as inherited.
  explicit Server(rlim_t max_fds = 0) {
    const fs::path base = dir / "base", headset = dir / "headset", tmp = dir / "tmp";
    fs::create_directories(base / "bin");
    fs::create_directories(tmp);
    // Drops the first 8 characters of the path, so that the rest is joined below `sdcard`. The
    // rest must not begin with a slash, because `/` would then discard the left side and name a
    // folder outside the temporary one.
    fs::create_directories(headset / "sdcard" / QUEST_PATHS[0].substr(8));
    fs::copy_file(FAKE_ADB, base / "bin" / "adb");
    fs::permissions(base / "bin" / "adb", fs::perms::owner_all);
    std::ofstream(headset / "devices") << "List of devices attached\n1WMHH0ABC\tdevice\n\n";
    std::ofstream(headset / "model") << "Quest 3\n";
    // Set before the fork so that the child inherits it; the 1 replaces the value left by the
    // Server of an earlier bench.
    setenv("FAKE_ADB_DIR", headset.c_str(), 1);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) std::exit(1);
    pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      if (max_fds) {
        // Both the soft and the hard limit are set, so an unprivileged server cannot raise its own
        // limit again.
        rlimit r{max_fds, max_fds};
        ::setrlimit(RLIMIT_NOFILE, &r);
      }
      ServiceOptions o;
      o.base = base;
      o.temp_dir = tmp;
      Service service(o);
      // Port 0 lets the kernel choose a free port. The result goes to the parent as it is, which
      // takes 0 or less as a failed start.
      const int p = service.bind("127.0.0.1", 0);
      if (::write(pipe_fds[1], &p, sizeof p) != sizeof p) std::_Exit(1);
      ::close(pipe_fds[1]);
      // Leaves without the exit handlers and output buffers copied from the parent, so text the
      // parent had not flushed at the fork is not printed twice.
      std::_Exit(service.listen() ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end by now, so a child that dies before writing gives
    // end of file here and not an endless wait.
    if (::read(pipe_fds[0], &port, sizeof port) != sizeof port || port <= 0) {
      std::fprintf(stderr, "the server did not start\n");
      std::exit(1);
    }
    ::close(pipe_fds[0]);
    while (status_seconds(5) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Server() { stop(pid); }
  // The kernel's high-water mark, which never falls while the child runs: one reading after the
  // load covers the whole load. It must be read before the destructor stops the child.
  double peak_mib() const { return proc_kib(pid, "VmHWM") / 1024.0; }
  double rss_mib() const { return proc_kib(pid, "VmRSS") / 1024.0; }

  // Seconds a status request takes, or -1 when it gets no 200 within `limit`.
  double status_seconds(int limit) const {
    // A new client for each call, so the measured time includes making the connection, which is
    // what suffers first when the server runs short of descriptors.
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(limit, 0);
    c.set_read_timeout(limit, 0);
    const auto t0 = Clock::now();
    auto r = c.Get("/api/quest/status");
    if (!r || r->status != 200) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
};

// Returns a blocking socket that the caller must close, or -1 with nothing left open.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Appends the low byte first, the byte order of zip files, whatever the host's own. Thus put32 of
// 0x04034b50 appends 50 4b 03 04, which begins with "PK".
void put16(std::string& b, unsigned v) {
  b += static_cast<char>(v & 0xff);
  b += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// A zip of `n` empty stored members (written by hand: libzip takes long for so many).
std::string many_member_zip(uint32_t n) {
  // The two parts grow side by side because each central entry needs the offset of its local
  // header, while the file holds the local headers first and the central directory after them.
  std::string local, central;
  for (uint32_t i = 0; i < n; ++i) {
    const std::string name = "f/" + std::to_string(i);
    // Taken before the header is appended, so it is where this member starts. A header is 30 bytes
    // plus the name: "f/0" lies at 0 and "f/1" at 33.
    const uint32_t offset = static_cast<uint32_t>(local.size());
    put32(local, 0x04034b50);
    put16(local, 20), put16(local, 0), put16(local, 0), put16(local, 0), put16(local, 0);
    // CRC and both sizes are zero, which is correct for an empty member, so the next header
    // follows the name directly.
    put32(local, 0), put32(local, 0), put32(local, 0);
    put16(local, static_cast<unsigned>(name.size())), put16(local, 0);
    local += name;
    put32(central, 0x02014b50);
    put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 0);
    put16(central, 0), put16(central, 0);
    put32(central, 0), put32(central, 0), put32(central, 0);
    put16(central, static_cast<unsigned>(name.size())), put16(central, 0), put16(central, 0);
    put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
    central += name;
  }
  std::string out = local + central;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0);
  // The count fields have 16 bits. 0xffff stands for a count found in the ZIP64 record, which
  // members_bench adds; without that record an archive of more than 65,535 members is incomplete.
  put16(out, n > 0xffff ? 0xffff : n), put16(out, n > 0xffff ? 0xffff : n);
  put32(out, static_cast<uint32_t>(central.size())),
      put32(out, static_cast<uint32_t>(local.size()));
  // No archive comment, so the end record is exactly 22 bytes long; members_bench relies on this
  // to find it.
  put16(out, 0);
  return out;
}

bool members_bench() {
  const uint32_t n = 100'000;
  Server server;  // before the archive is made: the child shares none of it
  // Read before the upload, since the peak cannot be brought back down afterwards.
  const double idle = server.peak_mib();
  std::string zip = many_member_zip(n);
  {
    // A count over 65,535 needs a ZIP64 end record and its locator before the classic one.
    const size_t eocd = zip.size() - 22;
    // Reads the directory's size back from bytes 12 to 15 of the end record. The casts to unsigned
    // char keep bytes of 0x80 and above from being sign-extended, and the top byte is widened
    // first so that its shift cannot overflow an int.
    const uint32_t cd_size = static_cast<uint32_t>(
        static_cast<unsigned char>(zip[eocd + 12]) |
        static_cast<unsigned char>(zip[eocd + 13]) << 8 |
        static_cast<unsigned char>(zip[eocd + 14]) << 16 |
        static_cast<uint32_t>(static_cast<unsigned char>(zip[eocd + 15])) << 24);
    // The directory ends where the end record begins. For 100,000 members that is 8,977,780 -
    // 5,288,890 = 3,688,890, the length of the local headers.
    const uint64_t cd_offset = eocd - cd_size;
    std::string z64;
    put32(z64, 0x06064b50);
    // The record's length without its first 12 bytes (signature and this field): 56 - 12 = 44. The
    // 64-bit fields are written as a low half and a high half of zero.
    put32(z64, 44), put32(z64, 0);
    put16(z64, 45), put16(z64, 45), put32(z64, 0), put32(z64, 0);
    put32(z64, n), put32(z64, 0), put32(z64, n), put32(z64, 0);
    put32(z64, cd_size), put32(z64, 0);
    put32(z64, static_cast<uint32_t>(cd_offset)), put32(z64, 0);
    std::string loc;
    put32(loc, 0x07064b50);
    // The locator names the offset of the ZIP64 record, which is the old position of the classic
    // end record because the insertion below puts it there.
    put32(loc, 0), put32(loc, static_cast<uint32_t>(eocd)), put32(loc, 0), put32(loc, 1);
    // Only the classic end record moves, by 56 + 20 = 76 bytes. The members and the directory lie
    // before it, so the offsets already written stay right.
    zip.insert(eocd, z64 + loc);
  }
  httplib::Client c("127.0.0.1", server.port);
  // Far above the goal of 1 s, so that a slow refusal is still timed and not reported as no reply.
  c.set_read_timeout(600, 0);
  httplib::MultipartFormDataItems items{{"map", zip, "many.zip", "application/zip"}};
  // The upload itself is timed apart, so the figure is the refusal's own time.
  const auto t0 = Clock::now();
  auto r = c.Post("/api/push", items);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  const double peak = server.peak_mib();
  const double after = server.rss_mib();
  // Only this refusal counts: a 400 for another reason, or a lost connection, misses the goal
  // however quick it was.
  const bool refused = r && r->status == 400 && r->body.find("bad_zip") != std::string::npos;
  std::printf(
      "members: %u members (%.1f MB zip): %s in %.2f s (upload included); peak %.1f MiB "
      "= %.2fx idle (%.1f MiB), %.1f MiB after   [goal: refused within 1 s, peak < 32 "
      "MiB]\n",
      n, zip.size() / 1e6, refused ? "bad_zip" : (r ? r->body.c_str() : "no reply"), secs, peak,
      peak / idle, idle, after);
  return refused && secs < 1 && peak < 32;
}

bool headers_bench() {
  Server server;
  const double idle = server.peak_mib();
  const int fd = connect_to(server.port);
  std::string head = "GET /api/quest/status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::string lines;
  // One block of 20,000 lines, the names X-0 to X-999 twenty times over, is sent 100 times to make
  // 2,000,000. No blank line is ever sent, so the request never becomes complete and the server
  // has to end it by itself.
  for (int i = 0; i < 20'000; ++i) lines += "X-" + std::to_string(i % 1000) + ": y\r\n";
  bool cut = false;
  long sent_lines = 0;
  if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) cut = true;
  while (!cut && sent_lines < 2'000'000) {
    size_t done = 0;
    // A send may take only part of the block; the rest must follow at once or a header line would
    // be broken in the middle.
    while (done < lines.size()) {
      const ssize_t k = ::send(fd, lines.data() + done, lines.size() - done, MSG_NOSIGNAL);
      if (k <= 0) {
        cut = true;
        break;
      }
      done += static_cast<size_t>(k);
    }
    // Also counts the block in which the cut came, hence "about" in the report: a cut inside the
    // third block gives 60,000.
    sent_lines += 20'000;
  }
  // Filled with zeros and received into with one byte spared, so it stays terminated even when
  // nothing arrives. The receive does not wait, and an empty result is reported as a lost reply.
  char reply[256] = "";
  ::recv(fd, reply, sizeof reply - 1, MSG_DONTWAIT);
  ::close(fd);
  std::string status_line(reply);
  status_line = status_line.substr(0, status_line.find("\r\n"));
  const double peak = server.peak_mib();
  std::printf(
      "headers: one connection sending 2,000,000 header lines: %s after about %ld "
      "lines (%s); peak %.1f MiB = %.2fx idle (%.1f MiB)   [goal: refused, peak < 32 "
      "MiB]\n",
      cut ? "cut off" : "all sent", sent_lines,
      status_line.empty() ? "reply lost in the reset" : status_line.c_str(), peak, peak / idle,
      idle);
  return cut && peak < 32;
}

bool trickle_bench() {
  // This process holds 1,100 sockets itself, more than a common limit of 1,024 allows. It comes
  // before the fork, after which the child lowers its own limit to 1,024.
  rlimit mine{4096, 4096};
  ::setrlimit(RLIMIT_NOFILE, &mine);
  Server server(1024);
  // The baseline, taken before the trickling thread exists.
  std::vector<double> quiet;
  for (int i = 0; i < 10; ++i) quiet.push_back(server.status_seconds(5));

  // More than the server's 1,024 descriptors, so it cannot hold them all at one time.
  constexpr int N = 1100;
  std::atomic<bool> done{false};
  std::atomic<long> reconnects{0};
  // Captures the locals by reference, so it must be joined before this function returns. The
  // sockets belong to this thread alone; only `done` and `reconnects` are shared, and both are
  // atomic.
  std::thread trickler([&] {
    std::vector<int> fds(N, -1);
    auto open_one = [&](int i) {
      fds[i] = connect_to(server.port);
      // A request line without the blank line that ends the headers: the server is left waiting
      // for more.
      if (fds[i] >= 0) ::send(fds[i], "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
    };
    for (int i = 0; i < N && !done; ++i) open_one(i);
    while (!done) {
      for (int i = 0; i < N && !done; ++i) {
        // A socket that could not be opened stays at -1 and is tried again here in the next round.
        if (fds[i] < 0 || ::send(fds[i], "X-Slow: y\r\n", 11, MSG_NOSIGNAL) < 0) {
          if (fds[i] >= 0) ::close(fds[i]);
          // Counts attempts, so one that fails again is included.
          ++reconnects;
          open_one(i);
        } else {
          char sink[512];
          // Zero means that the server closed the connection. -1 mostly means that nothing has
          // arrived, which is normal for a connection still open, and bytes of a reply are thrown
          // away.
          if (::recv(fds[i], sink, sizeof sink, MSG_DONTWAIT) == 0) {  // dropped: come back
            ::close(fds[i]);
            ++reconnects;
            open_one(i);
          }
        }
      }
      // Twenty naps of 100 ms make the 2 s between lines, yet `done` is noticed within about 0.1
      // s.
      for (int t = 0; t < 20 && !done; ++t)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  });
  // Lets the connections build up first, so that the probes meet a loaded server.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::vector<double> loaded;
  int failed = 0;
  // With the pauses, the 40 probes spread over at least 20 s, enough to span several rounds of
  // trickling.
  for (int i = 0; i < 40; ++i) {
    const double s = server.status_seconds(5);
    if (s < 0) {
      ++failed;
    } else {
      loaded.push_back(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  done = true;
  trickler.join();
  // -1 marks that no probe was answered; the result below rejects it, as it would otherwise pass
  // as less than 1 s.
  const double worst = loaded.empty() ? -1 : *std::max_element(loaded.begin(), loaded.end());
  std::printf(
      "trickle: %d connections trickling a header line every 2 s (%ld reconnects), server "
      "limited to 1,024 descriptors: status median %.1f ms = %.1fx quiet (%.1f ms), worst "
      "%.1f ms, %d of 40 unanswered within 5 s   [goal: answered within 1 s]\n",
      N, reconnects.load(), loaded.empty() ? -1 : median(loaded) * 1000,
      loaded.empty() ? -1 : median(loaded) / median(quiet), median(quiet) * 1000, worst * 1000,
      failed);
  return failed == 0 && worst >= 0 && worst < 1;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string which = argc > 1 ? argv[1] : "all";
  bool ok = true;
  // `&=` does not short-circuit, so after a missed goal the later benches still run, and the miss
  // is kept for the exit status.
  if (which == "members" || which == "all") ok &= members_bench();
  if (which == "headers" || which == "all") ok &= headers_bench();
  if (which == "trickle" || which == "all") ok &= trickle_bench();
  std::printf("%s\n", ok ? "all goals met" : "a goal was missed");
  return ok ? 0 : 1;
}
