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
  const double took = bench::ms_of([] {
    const Reply r = get("/api/maps");
    bench::require(r.status == 200 && r.body["maps"].size() == LARGE,
                   "listing: " + r.raw.substr(0, 300));
    for (const auto& m : r.body["maps"])
      bench::require(!m.contains("broken"), "a map listed broken");
  });
  const long peak = bench::proc_kib(server.pid(), "VmHWM");
  const long after = bench::proc_kib(server.pid(), "VmRSS");
  server.stop();
  headset.unplug(adb);
  std::printf("map list, %d maps with a %zu-byte Info.dat each, one listing in %.0f ms\n", LARGE,
              INFO_BYTES, took);
  std::printf("%-34s %8.1f MiB over idle (idle %.1f MiB)   %s (goal <= 64 MiB)\n",
              "pushserver peak memory", (peak - idle) / 1024.0, idle / 1024.0,
              peak - idle <= 64 * 1024 ? "met" : "MISSED");
  std::printf("%-34s %8.1f MiB over idle\n", "held after the listing", (after - idle) / 1024.0);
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
    long peak_kib = 0, idle_kib = 0;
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
      peak_kib = std::max(peak_kib, bench::proc_kib(server.pid(), "VmHWM"));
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
    headset.unplug(adb);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "maps_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
