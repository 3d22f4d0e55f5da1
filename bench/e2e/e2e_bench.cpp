// Times the pushserver program against doing the same by hand with adb, side by side in one
// run, through the real adb client and a fake headset (unthrottled, then at 40 MB/s):
//   status:  GET /api/quest/status  vs  adb devices, getprop, two folder probes
//   install: POST /api/push         vs  unzip -q, adb shell rm -rf, adb push, the final move
// Prints the medians and their ratios. Needs 127.0.0.1:8766 free.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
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
// median(a) / median(b).
double compare(const std::string& label, int reps, const std::function<void()>& a,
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
  std::printf("%-40s pushserver %9.1f ms   by hand %9.1f ms   ratio %.3f %s\n", label.c_str(),
              median(ta), median(tb), ratio,
              ratio <= 1.05 ? "(goal <= 1.05 met)" : "(goal <= 1.05 MISSED)");
  std::fflush(stdout);
  return ratio;
}

struct Map {
  std::string label;
  std::string zip_path;  // on the host, for unzip
  std::string zip;       // the same bytes, for the upload
};

void bench_link(const fs::path& dir, const AdbServer& adb, const std::string& link,
                std::optional<uint64_t> rate, const std::vector<Map>& maps, const Settings& st) {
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
      "status, " + link, st.status_reps, [&] { get_status(PORT); },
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
  for (const auto& map : maps) {
    const int reps = map.zip.size() > 100'000'000 ? st.big_reps : st.install_reps;
    if (reps == 0) continue;
    const fs::path work = dir / "byhand";
    compare(
        "install " + map.label + ", " + link, reps,
        [&] {
          // curl streams the archive from disk, as a browser does.
          const auto r = run({"/usr/bin/curl", "-s", "-S", "-o", "/dev/null", "-w", "%{http_code}",
                              "-F", "map=@" + map.zip_path + ";filename=Bench Map.zip",
                              "http://127.0.0.1:" + std::to_string(PORT) + "/api/push"});
          require(r.std_out == "200", "install: " + r.std_out + " " + r.std_err);
        },
        [&] {
          fs::remove_all(work);
          fs::create_directories(work);
          require(
              run({unzip->string(), "-q", map.zip_path, "-d", (work / "m").string()}).returncode ==
                  0,
              "unzip");
          run({tool, "shell", "rm -rf " + staging});
          require(run({tool, "push", (work / "m").string(), staging}).returncode == 0, "adb push");
          const std::string final_path = "'" + target + "/Bench Map by hand'";
          const auto mv = run(
              {tool, "shell",
               "rm -rf " + final_path + " && mv " + staging + " " + final_path + " && echo ok"});
          require(mv.std_out.find("ok") != std::string::npos, "move: " + mv.std_out);
        });
  }
  headset.unplug(adb);
}

}  // namespace

int main(int argc, char** argv) {
  Settings st;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quick")) {
      st = {10, 3, 0, false};
    } else {
      std::fprintf(stderr, "usage: %s [--quick]   (--quick: fewer runs, no 290 MB map)\n", argv[0]);
      return 2;
    }
  }
  try {
    TempFolder dir("vxp-bench-", SHORT_TMP);
    AdbServer adb(dir.path());
    std::vector<Map> maps;
    auto add_map = [&](const std::string& label, const Files& files) {
      Map m{label, (dir.path() / (label + ".zip")).string(), make_zip(files)};
      std::ofstream(m.zip_path, std::ios::binary) << m.zip;
      char size[32];
      std::snprintf(size, sizeof size, " (%.1f MB zip)", m.zip.size() / 1e6);
      m.label += size;
      maps.push_back(std::move(m));
    };
    add_map("typical map", typical_map());
    if (st.big) add_map("290 MB map", typical_map(290'000'000 - 1'500'000, 9));

    Child server({VXP_PUSHSERVER}, dir.path() / "pushserver.log");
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
