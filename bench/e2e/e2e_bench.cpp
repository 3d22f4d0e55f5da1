// Times the pushserver program against doing the same by hand with adb, side by side in one
// run, through the real adb client and a fake headset (unthrottled, then at 40 MB/s):
//   status:  GET /api/quest/status  vs  adb devices, getprop, two folder probes
//   install: POST /api/push         vs  unzip -q, adb shell rm -rf, adb push, the final move
//            (the upload from this program, streamed from disk as the page sends it)
//            (each install a new version of the map installed before it, so the service
//            replaces it, as the by-hand move does its own folder beside the custom levels)
//   progress (40 MB/s): the copy's first byte on the headset to the page's first figure
// Prints the medians and their ratios. Needs 127.0.0.1:8766 free. VXP_BENCH_PUSHSERVER names
// another pushserver program to measure (bench/ab.sh: before and after a change).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/path_search.h"
#include "map_zip.h"
#include "session.h"

using namespace vxp;
using namespace vxp::e2e;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int PORT = 8766;
constexpr uint64_t USB2_RATE = 40'000'000;

struct Settings {
  int status_reps = 30;
  int install_reps = 5;
  int big_reps = 3;
  bool big = true;
};

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

ProcessResult run(const std::vector<std::string>& argv) {
  return system_runner().run(argv, std::chrono::seconds(600));
}

// Runs `a` and `b` alternately `reps` times after one warm-up each; prints and returns
// median(a) / median(b), against `goal`.
double compare(const std::string& label, int reps, double goal, const std::function<void()>& a,
               const std::function<void()>& b) {
  a();
  b();
  std::vector<double> ta, tb;
  for (int i = 0; i < reps; ++i) {
    auto t0 = Clock::now();
    a();
    ta.push_back(ms_since(t0));
    t0 = Clock::now();
    b();
    tb.push_back(ms_since(t0));
  }
  const double ratio = median(ta) / median(tb);
  std::printf("%-40s pushserver %9.1f ms   by hand %9.1f ms   ratio %.3f (goal <= %.2f %s)\n",
              label.c_str(), median(ta), median(tb), ratio, goal, ratio <= goal ? "met" : "MISSED");
  std::fflush(stdout);
  return ratio;
}

// A map as several archives, one version each: the same song and files but for a mark in
// Info.dat, so each has a hash of its own and no install finds itself already there.
struct Map {
  bool progress_only = false;  // for the progress figure alone
  std::string label;
  std::vector<std::string> zip_paths;  // on the host, for unzip and the upload
  uint64_t zip_bytes = 0;
  size_t next = 0;  // the version the next install sends

  const std::string& next_zip() { return zip_paths[next++ % zip_paths.size()]; }
};

// With --curl each install's upload is a curl process of its own, start-up included (about
// 15-20 ms here); by default the upload comes from this running program, as from the page.
bool upload_with_curl = false;

// Sends the archive, streamed from disk as a browser does; gives the HTTP status.
std::string post_archive(const std::string& zip_path) {
  if (!upload_with_curl)
    return std::to_string(post_map_file(PORT, "Bench Map.zip", zip_path).status);
  const auto r = run({"/usr/bin/curl", "-s", "-S", "-o", "/dev/null", "-w", "%{http_code}", "-F",
                      "map=@" + zip_path + ";filename=Bench Map.zip",
                      "http://127.0.0.1:" + std::to_string(PORT) + "/api/push"});
  return r.std_out;
}

// True once a file below the service's staging folder holds a byte.
bool copy_has_begun(const fs::path& mods) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(mods, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(".vexmoor-push-", 0) != 0 || n == ".vexmoor-push-byhand") continue;
    for (const auto& f : fs::recursive_directory_iterator(e.path(), ec)) {
      if (f.is_regular_file(ec) && f.file_size(ec) > 0) return true;
    }
  }
  return false;
}

// The time from the copy's first byte on the headset to the first figure that a page asking
// GET /api/push/progress every 200 ms (as the page does) sees; the median of `reps` installs.
void progress_latency(const FakeHeadset& headset, Map& map, const std::string& link, int reps) {
  std::vector<double> lags;
  const fs::path mods = headset.host(SONGCORE);
  for (int i = 0; i < reps; ++i) {
    std::atomic<bool> finished{false};
    std::optional<Clock::time_point> seen;
    std::string code;
    std::thread install([&, zip = map.next_zip()] {
      code = post_archive(zip);
      finished = true;
    });
    std::thread page([&] {
      while (!finished && !seen) {
        const auto p = get_progress(PORT);
        if (p.body.value("phase", "") == "copying" && p.body.value("done_bytes", 0) > 0) {
          seen = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    std::optional<Clock::time_point> first_byte;
    while (!finished && !first_byte) {
      if (copy_has_begun(mods)) first_byte = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    install.join();
    page.join();
    require(code == "200", "install: " + code);
    require(first_byte && seen, "the copy or its progress was never seen");
    lags.push_back(std::chrono::duration<double, std::milli>(*seen - *first_byte).count());
  }
  const double lag = median(lags) / 1000;
  std::printf("%-40s first byte to the page's first figure %.3f s (goal <= 0.50 s %s)\n",
              ("progress " + map.label + ", " + link).c_str(), lag, lag <= 0.5 ? "met" : "MISSED");
  std::fflush(stdout);
}

void bench_link(const fs::path& dir, const AdbServer& adb, const std::string& link,
                std::optional<uint64_t> rate, std::vector<Map>& maps, const Settings& st) {
  HeadsetOptions opts;
  if (rate) opts.extra = {"--rate", std::to_string(*rate)};
  FakeHeadset headset(dir / ("headset-" + link), opts);
  headset.attach(adb);
  const std::string tool = adb.tool().string();
  const auto unzip = find_on_path("unzip");
  require(unzip.has_value(), "unzip is not on PATH");

  // Status: only the second candidate folder exists, so the request runs all four commands.
  fs::create_directories(headset.host(SONGLOADER + "/CustomLevels"));
  const auto status = get_status(PORT);
  require(status.body.value("state", "") == "ok", "status: " + status.body.dump());
  compare(
      "status, " + link, st.status_reps, 1.00, [&] { get_status(PORT); },
      [&] {
        run({tool, "devices"});
        run({tool, "shell", "getprop", "ro.product.model"});
        for (const auto& p : QUEST_PATHS) run({tool, "shell", "[ -d \"" + p + "\" ] && echo yes"});
      });

  // Install into the first candidate, as on most headsets.
  fs::remove_all(headset.host("/sdcard/ModData"));
  const std::string target = SONGCORE + "/CustomLevels";
  fs::create_directories(headset.host(target));
  const std::string staging = SONGCORE + "/.vexmoor-push-byhand";
  // By hand the map goes into a folder of its own, so the service's listing of the custom
  // levels sees only its own installs.
  const std::string by_hand_target = SONGCORE + "/ByHandLevels";
  fs::create_directories(headset.host(by_hand_target));
  for (auto& map : maps) {
    const bool big = map.zip_bytes > 100'000'000;
    const int reps = big ? st.big_reps : st.install_reps;
    if (reps == 0 || map.progress_only) continue;
    const fs::path work = dir / "byhand";
    compare(
        "install " + map.label + ", " + link, reps,
        !big   ? 0.85
        : rate ? 0.95
               : 0.60,
        [&] {
          const std::string code = post_archive(map.next_zip());
          require(code == "200", "install: " + code);
        },
        [&] {
          fs::remove_all(work);
          fs::create_directories(work);
          require(run({unzip->string(), "-q", map.zip_paths[0], "-d", (work / "m").string()})
                          .returncode == 0,
                  "unzip");
          run({tool, "shell", "rm -rf " + staging});
          require(run({tool, "push", (work / "m").string(), staging}).returncode == 0, "adb push");
          const std::string final_path = "'" + by_hand_target + "/Bench Map by hand'";
          const auto mv = run(
              {tool, "shell",
               "rm -rf " + final_path + " && mv " + staging + " " + final_path + " && echo ok"});
          require(mv.std_out.find("ok") != std::string::npos, "move: " + mv.std_out);
        });
  }
  if (rate) {
    for (auto& map : maps) {
      if (map.progress_only) progress_latency(headset, map, link, st.install_reps);
    }
  }
  headset.unplug(adb);
}

}  // namespace

int main(int argc, char** argv) {
  Settings st;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quick")) {
      st = {10, 3, 0, false};
    } else if (!std::strcmp(argv[i], "--installs") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      st.install_reps = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--curl")) {
      upload_with_curl = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--quick] [--installs N] [--curl]\n"
                   "  --quick: fewer runs, no 290 MB map; --installs N: N timed installs of the\n"
                   "  typical map (5 by default, 3 with --quick), after --quick if both;\n"
                   "  --curl: each upload from a curl process of its own\n",
                   argv[0]);
      return 2;
    }
  }
  try {
    TempFolder dir("vxp-bench-", SHORT_TMP);
    AdbServer adb(dir.path());
    std::vector<Map> maps;
    // `versions`: enough for the warm-up and every timed install of the map.
    auto add_map = [&](const std::string& label, Files files, int versions,
                       bool progress_only = false) {
      Map m;
      m.progress_only = progress_only;
      m.label = label;
      const std::string info = files.at("Info.dat");
      for (int v = 0; v < versions; ++v) {
        files["Info.dat"] = info.substr(0, info.size() - 1) +
                            ",\"_customData\":{\"benchVersion\":" + std::to_string(v) + "}}";
        const std::string zip = make_zip(files);
        m.zip_paths.push_back((dir.path() / (label + " " + std::to_string(v) + ".zip")).string());
        std::ofstream(m.zip_paths.back(), std::ios::binary) << zip;
        m.zip_bytes = zip.size();
      }
      char size[32];
      std::snprintf(size, sizeof size, " (%.1f MB zip)", m.zip_bytes / 1e6);
      m.label += size;
      maps.push_back(std::move(m));
    };
    add_map("typical map", typical_map(), st.install_reps + 1);
    if (st.big) add_map("290 MB map", typical_map(290'000'000 - 1'500'000, 9), st.big_reps + 1);
    // About three quarters of a second of copy at 40 MB/s: several of the page's questions.
    add_map("30 MB map", typical_map(30'000'000, 11), st.install_reps, true);

    // VXP_BENCH_PUSHSERVER: another build's program, for figures before and after a change.
    const char* other = std::getenv("VXP_BENCH_PUSHSERVER");
    Child server({other && *other ? other : VXP_PUSHSERVER}, dir.path() / "pushserver.log");
    require(wait_until_serving(PORT, std::chrono::seconds(10)) && server.running(),
            "pushserver is not serving on 127.0.0.1:8766 (is the port taken?)");
    bench_link(dir.path(), adb, "unthrottled", std::nullopt, maps, st);
    bench_link(dir.path(), adb, "40 MB/s", USB2_RATE, maps, st);
    server.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2e_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
