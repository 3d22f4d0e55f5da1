// Times the map list through the pushserver program, the real adb client and a fake headset
// holding 1,000 maps (or as many as the second argument says): the first listing of a fresh
// server that knows nothing of them, the first listing of a new server that finds the catalog
// an earlier one left on disk (its own cache folder, $XDG_CACHE_HOME), a second one with
// nothing changed, one cover (pulled, then from the cache), and the server's peak memory. Each
// figure is put beside the floor of one adb round trip over the same folder (`adb shell ls
// -l`), run in the same run. With "large": 400 maps whose Info.dat files are 1 MB each, listed
// by a fresh server: its peak memory and what it still holds afterwards, each over its idle
// figure. Needs 127.0.0.1:8766 free; VXP_BENCH_PUSHSERVER names another pushserver to measure.
//   maps_bench [runs] [maps]      maps_bench large
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "headset/process.h"
#include "map_zip.h"
#include "session.h"

using namespace vxp;
using namespace vxp::e2e;
namespace fs = std::filesystem;

namespace {

constexpr int PORT = 8766;

Reply get(const std::string& path) {
  httplib::Client c("127.0.0.1", PORT);
  c.set_read_timeout(std::chrono::seconds(120));
  auto r = c.Get(path);
  bench::require(static_cast<bool>(r), "no answer for " + path);
  return {r->status, nlohmann::json::parse(r->body, nullptr, false), r->body,
          r->get_header_value("Content-Type")};
}

// The server's resident memory once it has settled after a request: it may still be handing
// memory back when the reply has arrived, so it is read until it stays the same for half a
// second (at most 5 s).
long settled_rss_kib(pid_t pid) {
  using namespace std::chrono;
  long last = bench::proc_kib(pid, "VmRSS");
  const auto limit = steady_clock::now() + seconds(5);
  for (auto same_since = steady_clock::now(); steady_clock::now() < limit;) {
    std::this_thread::sleep_for(milliseconds(50));
    const long now = bench::proc_kib(pid, "VmRSS");
    if (now != last) {
      last = now;
      same_since = steady_clock::now();
    } else if (steady_clock::now() - same_since >= milliseconds(500)) {
      break;
    }
  }
  return last;
}

// 400 maps with an Info.dat of 1,000,000 bytes each (white space within the JSON), listed once
// by a fresh server.
int large_infos() {
  constexpr int LARGE = 400;
  constexpr size_t INFO_BYTES = 1'000'000;
  TempFolder dir("vxp-bench-maps-");
  AdbServer adb(dir.path());
  FakeHeadset headset(dir.path() / "headset", HeadsetOptions{});
  headset.attach(adb);
  const std::string target = SONGCORE + "/CustomLevels";
  for (int i = 0; i < LARGE; ++i) {
    for (auto [name, content] : generated_map(i)) {
      if (name == "Info.dat") content.insert(1, std::string(INFO_BYTES - content.size(), ' '));
      const fs::path p = headset.host(target + "/Map " + std::to_string(i) + "/" + name);
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << content;
    }
  }
  setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
  Child server({bench::pushserver_program(VXP_PUSHSERVER)}, dir.path() / "pushserver.log");
  bench::require(wait_until_serving(PORT, std::chrono::seconds(10)) && server.running(),
                 "pushserver is not serving on 127.0.0.1:8766 (is the port taken?)");
  const long idle = bench::proc_kib(server.pid(), "VmRSS");
  const long idle_anon = bench::proc_kib(server.pid(), "RssAnon");
  const double took = bench::ms_of([] {
    const Reply r = get("/api/maps");
    bench::require(r.status == 200 && r.body["maps"].size() == LARGE,
                   "listing: " + r.raw.substr(0, 300));
    for (const auto& m : r.body["maps"])
      bench::require(!m.contains("broken"), "a map listed broken");
  });
  const long peak = bench::proc_kib(server.pid(), "VmHWM");
  const long at_reply = bench::proc_kib(server.pid(), "VmRSS");
  const long after = settled_rss_kib(server.pid());
  const long after_anon = bench::proc_kib(server.pid(), "RssAnon");
  server.stop();
  headset.unplug(adb);
  std::printf("map list, %d maps with a %zu-byte Info.dat each, one listing in %.0f ms\n", LARGE,
              INFO_BYTES, took);
  std::printf("%-34s %8.1f MiB over idle (idle %.1f MiB)   %s (goal <= 64 MiB)\n",
              "pushserver peak memory", (peak - idle) / 1024.0, idle / 1024.0,
              peak - idle <= 64 * 1024 ? "met" : "MISSED");
  std::printf("%-34s %8.1f MiB over idle (%.1f MiB as the reply ended)\n", "held after the listing",
              (after - idle) / 1024.0, (at_reply - idle) / 1024.0);
  // The rest is file pages: the code that the listing ran first (SHA-1, base64), shared.
  std::printf("%-34s %8.1f MiB over idle   %s (goal <= 2 MiB)\n",
              "  of it anonymous (heap, stacks)", (after_anon - idle_anon) / 1024.0,
              after_anon - idle_anon <= 2 * 1024 ? "met" : "MISSED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "large") == 0) {
    try {
      return large_infos();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "maps_bench: %s\n", e.what());
      return 1;
    }
  }
  int runs = 3;
  if (argc > 1) runs = std::max(1, std::atoi(argv[1]));
  const int maps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  try {
    TempFolder dir("vxp-bench-maps-");
    // The catalog that one server leaves for the next, in a cache folder of the benchmark's.
    setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    AdbServer adb(dir.path());
    FakeHeadset headset(dir.path() / "headset", HeadsetOptions{});
    headset.attach(adb);
    const std::string target = SONGCORE + "/CustomLevels";
    for (int i = 0; i < maps; ++i) {
      for (const auto& [name, content] : generated_map(i)) {
        const fs::path p = headset.host(target + "/Map " + std::to_string(i) + "/" + name);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
      }
    }
    const std::string tool = adb.tool().string();
    auto round_trip = [&] {
      system_runner().run({tool, "shell", "ls -l '" + target + "' >/dev/null"},
                          std::chrono::seconds(60));
    };
    auto list_all = [maps] {
      const Reply r = get("/api/maps");
      bench::require(r.status == 200 && r.body["maps"].size() == static_cast<size_t>(maps),
                     "listing: " + r.raw.substr(0, 300));
    };

    // Run 0 finds no catalog; every later one finds the one the run before it left.
    std::vector<double> known, second, cover_pull, cover_cached, floor;
    double unknown = 0;
    long peak_kib = 0, idle_kib = 0, unknown_peak_kib = 0, after_kib = 0;
    for (int run = 0; run <= runs; ++run) {
      Child server({bench::pushserver_program(VXP_PUSHSERVER)}, dir.path() / "pushserver.log");
      bench::require(wait_until_serving(PORT, std::chrono::seconds(10)) && server.running(),
                     "pushserver is not serving on 127.0.0.1:8766 (is the port taken?)");
      idle_kib = std::max(idle_kib, bench::proc_kib(server.pid(), "VmRSS"));
      floor.push_back(bench::ms_of(round_trip));
      const double first = bench::ms_of(list_all);
      if (run == 0) {
        unknown = first;
      } else {
        known.push_back(first);
      }
      for (int i = 0; i < 5; ++i) {
        floor.push_back(bench::ms_of(round_trip));
        second.push_back(bench::ms_of(list_all));
      }
      const std::string cover = "/api/maps/Map%20" + std::to_string(2 * run) + "/cover";
      cover_pull.push_back(
          bench::ms_of([&] { bench::require(get(cover).status == 200, "cover"); }));
      cover_cached.push_back(
          bench::ms_of([&] { bench::require(get(cover).status == 200, "cover again"); }));
      const long peak = bench::proc_kib(server.pid(), "VmHWM");
      if (run == 0) unknown_peak_kib = peak;
      peak_kib = std::max(peak_kib, peak);
      after_kib = std::max(after_kib, settled_rss_kib(server.pid()));
      server.stop();
    }
    const double f = bench::median(floor);
    const double known_ms = bench::median(known), second_ms = bench::median(second);
    std::printf("map list, %d maps on the fake headset through the real adb, median of %d\n", maps,
                runs);
    bench::listing_line("first listing, nothing known", unknown, f, 2000);
    bench::listing_line("first listing of a new server", known_ms, f, 2000);
    bench::listing_line("second listing, nothing changed", second_ms, f, 300);
    std::printf("%-34s %8.2f   %s (goal <= 1.50)\n", "new server's first / second",
                known_ms / second_ms, known_ms <= 1.5 * second_ms ? "met" : "MISSED");
    bench::listing_line("one cover (pulled)", bench::median(cover_pull), f, 100);
    bench::listing_line("one cover (cached)", bench::median(cover_cached), f, 100);
    std::printf("%-34s %8.1f MiB  (idle %.1f MiB)   %s (goal <= 32 MiB)\n",
                "pushserver peak memory", peak_kib / 1024.0, idle_kib / 1024.0,
                peak_kib <= 32 * 1024 ? "met" : "MISSED");
    std::printf("%-34s %8.1f MiB  (its first listing: nothing known)\n", "peak of the first server",
                unknown_peak_kib / 1024.0);
    std::printf("%-34s %8.1f MiB  (the most any server kept once settled)\n", "held after",
                after_kib / 1024.0);
    headset.unplug(adb);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "maps_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
