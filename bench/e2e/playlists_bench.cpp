// Times the playlists' listing through the web service, the real adb client and a fake headset
// holding 200 playlists (20 songs and a small image each) beside 200 maps: the first listing
// (a fresh service, every file read) and a second one with nothing changed. Each figure is put
// beside the floor of one adb round trip over the same folder (`adb shell ls -l`), run in the
// same run. The service runs in this process on a free loopback port.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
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

constexpr int PLAYLIST_COUNT = 200;
constexpr int MAPS = 200;
constexpr int SONGS = 20;

void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Playlist number `i`: songs of hashes that mostly name no installed map, and a JPEG-looking
// image of about 8 kB in base64.
std::string playlist(int i) {
  nlohmann::json songs = nlohmann::json::array();
  for (int k = 0; k < SONGS; ++k) {
    char hash[41];
    std::snprintf(hash, sizeof hash, "%020X%020X", i, k);
    songs.push_back({{"hash", hash}, {"key", "1a2b"}, {"songName", "Song " + std::to_string(k)}});
  }
  const std::string image = "/9j/" + std::string(8000, 'A');
  return nlohmann::json{{"playlistTitle", "Playlist " + std::to_string(i)},
                        {"playlistAuthor", "Bench"},
                        {"image", image},
                        {"songs", songs}}
      .dump();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  if (argc > 1) runs = std::max(1, std::atoi(argv[1]));
  try {
    Session s;
    const std::string levels = SONGCORE + "/CustomLevels";
    for (int i = 0; i < MAPS; ++i) {
      for (const auto& [name, content] : generated_map(i)) {
        write(s.headset->host(levels + "/Map " + std::to_string(i) + "/" + name), content);
      }
    }
    for (int i = 0; i < PLAYLIST_COUNT; ++i) {
      write(s.headset->host(PLAYLISTS + "/Playlist " + std::to_string(i) + ".bplist"), playlist(i));
    }
    const std::string tool = s.adb.tool().string();
    auto round_trip = [&] {
      system_runner().run(
          {tool, "-s", s.headset->serial(), "shell", "ls -l '" + PLAYLISTS + "' >/dev/null"},
          std::chrono::seconds(60));
    };
    std::vector<double> first, second, floor;
    for (int run = 0; run < runs; ++run) {
      fs::remove_all(s.work);
      fs::create_directories(s.work);
      PushService service(s.dir() / "base", s.work);
      // The maps are listed once first: the figure is the playlists' own.
      bench::require(service.request("GET", "/api/maps").status == 200, "map listing");
      auto list = [&] {
        const Reply r = service.request("GET", "/api/playlists");
        bench::require(r.status == 200 && r.body.size() == PLAYLIST_COUNT,
                       "listing: " + r.raw.substr(0, 300));
      };
      floor.push_back(bench::ms_of(round_trip));
      first.push_back(bench::ms_of(list));
      for (int i = 0; i < 5; ++i) {
        floor.push_back(bench::ms_of(round_trip));
        second.push_back(bench::ms_of(list));
      }
    }
    const double f = bench::median(floor);
    std::printf(
        "playlists, %d on the fake headset beside %d maps, through the real adb, median of %d\n",
        PLAYLIST_COUNT, MAPS, runs);
    bench::listing_line("first listing (every file read)", bench::median(first), f, 500);
    bench::listing_line("second listing, nothing changed", bench::median(second), f, 500);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "playlists_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
