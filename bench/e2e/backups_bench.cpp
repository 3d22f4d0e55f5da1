// Times a backup and a restore through the web service, the real adb client and a fake
// headset holding 100 typical maps, each beside its baseline run in the same run: the backup
// beside `adb pull` of the same folder by hand (and, for the record, one `adb exec-out` of a
// tar of it), the restore of 100 lost maps beside 100 separate installs of the same maps
// (POST /api/push). The service runs in this process on a free loopback port.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "files_on_disk.h"
#include "headset/process.h"
#include "map_zip.h"
#include "session.h"

using namespace vxp;
using namespace vxp::e2e;
namespace fs = std::filesystem;

namespace {

constexpr int MAPS = 100;

std::string folder_of(int i) {
  return "Map " + std::to_string(i) + " (Song - Mapper)";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  if (argc > 1) runs = std::max(1, std::atoi(argv[1]));
  size_t song = 3'000'000;  // about 3.4 MB a map: a typical download
  if (argc > 2) song = std::stoul(argv[2]);
  // The backup beside its baselines alone, without the restore (which takes the most time).
  const bool backup_only = std::getenv("VXP_BENCH_BACKUP_ONLY") != nullptr;
  try {
    const fs::path backups =
        fs::temp_directory_path() / ("vxp-bench-backups-" + std::to_string(::getpid()));
    Session s(HeadsetOptions{}, [&](ServiceOptions& o) { o.backups_dir = backups; });
    const fs::path levels = s.headset->host(CUSTOM_LEVELS);
    std::vector<std::string> zips;
    for (int i = 0; i < MAPS; ++i) {
      Files map = typical_map(song, static_cast<uint32_t>(i + 1));
      // A map of its own: the hash covers Info.dat (which names no difficulty here).
      const std::string song_name = R"("_songName":"Test)";
      map["Info.dat"].insert(map["Info.dat"].find(song_name) + song_name.size(),
                             " " + std::to_string(i));
      for (const auto& [name, content] : map) write(levels / folder_of(i) / name, content);
      zips.push_back(make_zip(map, false));
    }
    const std::string tool = s.adb.tool().string();
    const fs::path pulled = s.dir() / "pulled";
    auto by_hand_pull = [&] {
      fs::remove_all(pulled);
      fs::create_directories(pulled);
      const auto r = system_runner().run(
          {tool, "-s", s.headset->serial(), "pull", CUSTOM_LEVELS, pulled.string()},
          std::chrono::minutes(30));
      bench::require(r.returncode == 0, "adb pull: " + r.std_err + r.std_out);
    };
    auto by_hand_tar = [&] {
      RunOptions o(std::chrono::minutes(30));
      o.keep_output = false;
      uint64_t bytes = 0;
      o.on_output = [&](std::string_view piece) { bytes += piece.size(); };
      system_runner().run(
          {tool, "-s", s.headset->serial(), "exec-out", "tar -cf - -C '" + CUSTOM_LEVELS + "' ."},
          o);
      bench::require(bytes > 0, "exec-out tar");
    };
    std::string last;
    auto backup = [&] {
      const Reply r = s.service.post("/api/backups");
      bench::require(r.status == 200, "backup: " + r.raw.substr(0, 300));
      last = r.body["file"];
    };
    std::vector<double> b, pull, tar, restore, installs;
    bench::require(s.service.request("GET", "/api/maps").status == 200, "map listing");
    // Each timed step starts with nothing left to write back from the one before, and the
    // order alternates, so that neither side pays for the other's writes or warms its cache.
    auto timed = [](const std::function<void()>& step) {
      ::sync();
      return bench::seconds_of(step);
    };
    std::vector<double> paired;
    for (int run = 0; run < runs; ++run) {
      if (run % 2 == 0) {
        pull.push_back(timed(by_hand_pull));
        fs::remove_all(pulled);
        tar.push_back(timed(by_hand_tar));
        b.push_back(timed(backup));
      } else {
        b.push_back(timed(backup));
        tar.push_back(timed(by_hand_tar));
        pull.push_back(timed(by_hand_pull));
        fs::remove_all(pulled);
      }
      paired.push_back(b.back() / pull.back());
      if (backup_only) {
        fs::remove_all(backups);
        continue;
      }

      // Every map lost, then restored from the backup.
      for (int i = 0; i < MAPS; ++i) fs::remove_all(levels / folder_of(i));
      restore.push_back(bench::seconds_of([&] {
        const Reply r = s.service.post("/api/backups/" + url_encode(last) + "/restore");
        bench::require(r.status == 200 && r.body["installed"] == MAPS,
                       "restore: " + r.raw.substr(0, 300));
      }));
      // Every map lost again, then installed one by one.
      for (int i = 0; i < MAPS; ++i) fs::remove_all(levels / folder_of(i));
      installs.push_back(bench::seconds_of([&] {
        for (int i = 0; i < MAPS; ++i) {
          const Reply r = s.service.push(folder_of(i) + ".zip", zips[i]);
          bench::require(r.status == 200, "install: " + r.raw.substr(0, 300));
        }
      }));
      fs::remove_all(backups);
    }
    std::printf(
        "backups, %d typical maps (%zu-byte songs) on the fake headset, real adb, median of %d\n",
        MAPS, song, runs);
    const double mb = bench::median(b), mp = bench::median(pull), mt = bench::median(tar);
    std::printf("  backup %.2f s, adb pull by hand %.2f s, exec-out tar by hand %.2f s\n", mb, mp,
                mt);
    std::printf(
        "  backup / adb pull: %.2f (goal <= 1.05; median of the runs' own ratios %.2f);"
        " exec-out tar / adb pull: %.2f\n",
        mb / mp, bench::median(paired), mt / mp);
    if (backup_only) return 0;
    const double mr = bench::median(restore), mi = bench::median(installs);
    std::printf("  restore %.2f s, %d separate installs %.2f s: %.2f (goal <= 0.80)\n", mr, MAPS,
                mi, mr / mi);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backups_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
