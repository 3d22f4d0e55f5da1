// Measures the service against the scripted fake adb, as ratios to a baseline run side by side:
//   bench_service status       the status request / its four raw adb commands; idle memory
//   bench_service install      a whole install / the same steps by hand (unzip, then adb); memory
//   bench_service site-install an install by key from a fake map site / curl's download of the
//                              same zip and the same steps by hand
//   bench_service site-search  a search through the service / the same request to the fake site
//   bench_service playlist     a 20-map playlist added by address and its songs installed as the
//                              page installs them / the same 20 maps installed by key one
//                              after another
//   bench_service drop         20 typical zips dropped at once, each sent as the page sends it
//                              while the one before it copies / the same installs one after
//                              another
// VXP_BENCH_PUSHSERVER names another pushserver program to measure (bench/ab.sh).
#include <httplib.h>
#include <zip.h>

#include <random>

#include "../tests/service/raw_connection.h"
#include "../tests/support/fake_site.h"
#include "base/sha1.h"
#include "base/temp_folder.h"
#include "bench_util.h"
#include "headset/adb.h"
#include "headset/process.h"

namespace fs = std::filesystem;
using namespace vxp;
using namespace vxp::bench;

namespace {

// The one device the fake adb lists.
constexpr const char* SERIAL = "1WMHH0ABC";

struct Rig {
  vxp::TempFolder folder{"vxp-bench-"};
  fs::path dir = folder.path(), bin, headset, tmp;
  pid_t server = -1;

  Rig() {
    bin = dir / "bin";
    headset = dir / "headset";
    tmp = dir / "tmp";
    fs::create_directories(bin);
    fs::create_directories(tmp);
    fs::create_directories(headset / "sdcard");
    fs::copy_file(FAKE_ADB, bin / "adb");
    fs::permissions(bin / "adb", fs::perms::owner_all);
    std::ofstream(headset / "devices") << "List of devices attached\n" << SERIAL << "\tdevice\n\n";
    std::ofstream(headset / "model") << "Quest 3\n";
    setenv("FAKE_ADB_DIR", headset.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    prepend_path(bin);
  }
  ~Rig() {
    if (server > 0) stop(server);
  }
  void make_target(size_t which) {
    fs::create_directories(headset / "sdcard" / QUEST_PATHS[which].substr(8));
  }
  void start_server(const std::string& map_site = "") {
    if (!map_site.empty()) setenv("VXP_MAP_SITE", map_site.c_str(), 1);
    // VXP_BENCH_PUSHSERVER: another build's program, for figures before and after a change.
    const char* other = std::getenv("VXP_BENCH_PUSHSERVER");
    server = spawn({other && *other ? other : PUSHSERVER});
    for (int i = 0; i < 500; ++i) {
      httplib::Client c("127.0.0.1", 8766);
      if (auto r = c.Get("/api/quest/status"); r && r->status == 200) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "pushserver did not come up on 8766\n");
    std::exit(1);
  }
  // As the service runs it: every command after the device list names the device.
  AdbResult adb(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(bin / "adb").string()};
    if (args != std::vector<std::string>{"devices"}) argv.insert(argv.end(), {"-s", SERIAL});
    argv.insert(argv.end(), args.begin(), args.end());
    return system_runner().run(argv, std::chrono::seconds(300));
  }
};

// `runs` timings of `a` and of `b`, taken in turn.
std::pair<std::vector<double>, std::vector<double>> side_by_side(int runs,
                                                                 const std::function<void()>& a,
                                                                 const std::function<void()>& b) {
  std::vector<double> ta, tb;
  for (int i = 0; i < runs; ++i) {
    ta.push_back(seconds_of(a));
    tb.push_back(seconds_of(b));
  }
  return {ta, tb};
}

int status_bench(int runs) {
  Rig rig;
  rig.make_target(1);  // the second folder: all four commands run
  rig.start_server();
  long idle_kib = proc_kib(rig.server, "VmRSS");
  httplib::Client client("127.0.0.1", 8766);
  auto http = [&] {
    auto r = client.Get("/api/quest/status");
    if (!r || r->status != 200) std::exit(1);
  };
  auto raw = [&] {
    rig.adb({"devices"});
    rig.adb({"shell", "getprop", "ro.product.model"});
    for (const auto& p : QUEST_PATHS) rig.adb({"shell", "[ -d \"" + p + "\" ] && echo yes"});
  };
  // The same commands as the service arranges them: the model query beside the probes. The
  // status request's time over theirs is what the service itself costs.
  auto arranged = [&] {
    rig.adb({"devices"});
    std::thread model([&] { rig.adb({"shell", "getprop", "ro.product.model"}); });
    for (const auto& p : QUEST_PATHS) rig.adb({"shell", "[ -d \"" + p + "\" ] && echo yes"});
    model.join();
  };
  for (int i = 0; i < 5; ++i) http(), raw(), arranged();
  std::vector<double> t_http, t_raw, t_arranged;
  for (int i = 0; i < runs; ++i) {
    t_http.push_back(seconds_of(http));
    t_raw.push_back(seconds_of(raw));
    t_arranged.push_back(seconds_of(arranged));
  }
  std::printf("idle resident memory of pushserver: %.1f MiB\n", idle_kib / 1024.0);
  std::printf("status request, median of %d: %.2f ms\n", runs, median(t_http) * 1e3);
  std::printf("four adb commands back to back, median of %d: %.2f ms\n", runs, median(t_raw) * 1e3);
  std::printf("ratio status / raw commands: %.3f (goal <= 1.00)\n", median(t_http) / median(t_raw));
  std::printf(
      "the same commands with the model query beside the probes: %.2f ms; status "
      "overhead over them: %.2f ms\n",
      median(t_arranged) * 1e3, (median(t_http) - median(t_arranged)) * 1e3);
  return 0;
}

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint32_t v = gen();
    std::memcpy(&s[i], &v, 4);
  }
  return s;
}

std::string difficulty_json(size_t notes, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s = "{\"_version\":\"2.2.0\",\"_notes\":[";
  for (size_t i = 0; i < notes; ++i) {
    s += (i ? "," : "") + std::string("{\"_time\":") + std::to_string(gen() % 100000 / 100.0) +
         ",\"_lineIndex\":" + std::to_string(gen() % 4) +
         ",\"_lineLayer\":" + std::to_string(gen() % 3) +
         ",\"_type\":" + std::to_string(gen() % 2) +
         ",\"_cutDirection\":" + std::to_string(gen() % 9) + "}";
  }
  return s + "]}";
}

// Writes an archive with deflate members (stored ones for incompressible data, as map tools do).
void write_zip(const fs::path& path,
               const std::vector<std::pair<std::string, std::string>>& files) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : files) {
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t i = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    bool audio = name.ends_with(".egg") || name.ends_with(".bin") || name.ends_with(".jpg");
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i),
                             audio ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
  }
  if (zip_close(za) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// A realistic map: 25 MB of audio, a cover and five difficulties.
std::vector<std::pair<std::string, std::string>> realistic_map() {
  std::vector<std::pair<std::string, std::string>> realistic = {
      {"Info.dat", "{\"_version\":\"2.0.0\",\"_songName\":\"Bench\",\"_beatsPerMinute\":128}"},
      {"song.egg", random_bytes(25 << 20, 1)},
      {"cover.jpg", random_bytes(300 << 10, 2)},
  };
  const char* levels[] = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};
  for (int i = 0; i < 5; ++i) {
    realistic.push_back({std::string(levels[i]) + ".dat", difficulty_json(800 * (i + 1), 10 + i)});
  }
  return realistic;
}

// A typical map's members, Info.dat left empty for the caller: a 5 MB song, a cover and a
// difficulty.
std::vector<std::pair<std::string, std::string>> typical_members() {
  return {
      {"Info.dat", ""},
      {"song.egg", random_bytes(5 << 20, 1)},
      {"cover.jpg", random_bytes(200 << 10, 2)},
      {"Expert.dat", difficulty_json(2000, 3)},
  };
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int install_bench(int runs) {
  Rig rig;
  rig.make_target(0);
  const fs::path archives = rig.dir / "archives";
  fs::create_directories(archives);
  // One version of each archive per install (the warm-up too), the same song and files but for
  // a mark in Info.dat: each has a hash of its own, so every install copies and replaces.
  const int versions = runs + 1;
  auto write_versions = [&](const std::string& name, auto members, size_t info) {
    const std::string text = members[info].second;
    for (int v = 0; v < versions; ++v) {
      members[info].second = text.substr(0, text.size() - 1) + (text.size() > 2 ? "," : "") +
                             "\"_customData\":{\"benchVersion\":" + std::to_string(v) + "}}";
      write_zip(archives / (name + std::to_string(v) + ".zip"), members);
    }
  };
  {
    write_versions("realistic", realistic_map(), 0);
    std::vector<std::pair<std::string, std::string>> big = {{"Big/Info.dat", "{}"}};
    for (int i = 0; i < 10; ++i)
      big.push_back({"Big/part" + std::to_string(i) + ".bin", random_bytes(28 << 20, 100 + i)});
    big.push_back({"Big/ExpertPlus.dat", difficulty_json(60000, 99)});
    write_versions("big", big, 0);
  }
  rig.start_server();
  const long idle_kib = proc_kib(rig.server, "VmRSS");
  const fs::path installed = rig.headset / "sdcard" / QUEST_PATHS[0].substr(8);

  struct Case {
    const char* label;
    const char* file;
    const char* name;
  };
  for (const Case& c : {Case{"realistic map (25 MB audio)", "realistic", "realistic"},
                        Case{"290 MB map", "big", "Big"}}) {
    const fs::path zip_path = archives / (std::string(c.file) + "0.zip");
    int next = 0;
    // curl streams the file from disk, as a browser does.
    auto install = [&] {
      const fs::path version = archives / (c.file + std::to_string(next++ % versions) + ".zip");
      auto r =
          system_runner().run({"/usr/bin/curl", "-s", "-S", "-o", "/dev/null", "-w", "%{http_code}",
                               "-F", "map=@" + version.string() + ";filename=" + c.file + ".zip",
                               "http://127.0.0.1:8766/api/push"},
                              std::chrono::seconds(600));
      if (r.std_out != "200") {
        std::fprintf(stderr, "install failed: %s %s\n", r.std_out.c_str(), r.std_err.c_str());
        std::exit(1);
      }
    };
    const std::string staging = QUEST_PATHS[0].substr(0, QUEST_PATHS[0].rfind('/')) + "/.bench";
    auto by_hand = [&] {
      fs::path work = rig.tmp / "by-hand";
      fs::remove_all(work);
      auto unzip =
          system_runner().run({"/usr/bin/unzip", "-q", zip_path.string(), "-d", work.string()},
                              std::chrono::seconds(600));
      if (unzip.returncode != 0) std::exit(1);
      fs::path folder = fs::exists(work / "Info.dat") ? work : work / c.name;
      rig.adb({"devices"});
      rig.adb({"shell", "[ -d \"" + QUEST_PATHS[0] + "\" ] && echo yes"});
      rig.adb({"shell", "rm -rf " + staging});
      rig.adb({"push", folder.string(), staging});
      // Beside the service's folder, never in its way.
      const std::string final_q = "'" + QUEST_PATHS[0] + "/" + c.name + " by hand'";
      rig.adb({"shell", "rm -rf " + final_q + " && mv " + staging + " " + final_q + " && echo ok"});
      fs::remove_all(work);
    };
    install();
    by_hand();
    const auto [t_install, t_hand] = side_by_side(runs, install, by_hand);
    std::printf("%s: install %.3f s, by hand %.3f s (medians of %d), ratio %.3f\n", c.label,
                median(t_install), median(t_hand), runs, median(t_install) / median(t_hand));
    fs::remove_all(installed / c.name);
    fs::remove_all(installed / (std::string(c.name) + " by hand"));
  }
  const long peak_kib = proc_kib(rig.server, "VmHWM");
  std::printf("server memory: idle %.1f MiB, peak %.1f MiB, peak over idle %.1f MiB\n",
              idle_kib / 1024.0, peak_kib / 1024.0, (peak_kib - idle_kib) / 1024.0);
  return 0;
}

// An install by key from the fake site against curl's download of the same zip and the
// install by hand: the service's headset checks and preparation overlap its download.
int site_install_bench(int runs) {
  Rig rig;
  rig.make_target(0);
  testing::FakeSite site;
  const fs::path archives = rig.dir / "archives";
  fs::create_directories(archives);
  // One version per install (the warm-up too): each a map of its own key and hash.
  auto members = realistic_map();
  const std::string info = members[0].second;
  std::vector<std::string> keys;
  for (int v = 0; v <= runs; ++v) {
    members[0].second =
        info.substr(0, info.size() - 1) + ",\"_customData\":{\"v\":" + std::to_string(v) + "}}";
    std::string key = "b";
    key += std::to_string(v);
    const fs::path zip = archives / (key + ".zip");
    write_zip(zip, members);
    Sha1 sha;
    sha.add(members[0].second);
    std::string hash = sha.hex();
    for (auto& ch : hash) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    site.set_json("/maps/id/" + key,
                  testing::FakeSite::map(key, hash, site.base() + "/cdn/" + key + ".zip", "Bench"));
    site.set("/cdn/" + key + ".zip", {200, read_all(zip), "application/zip"});
    keys.push_back(key);
  }
  rig.start_server(site.base());
  httplib::Client client("127.0.0.1", 8766);
  client.set_read_timeout(600, 0);
  int next = 0;
  auto install = [&] {
    const std::string key = keys[next++ % keys.size()];
    auto r = client.Post("/api/site/install", "{\"key\":\"" + key + "\"}", "application/json");
    if (!r || r->status != 200) {
      std::fprintf(stderr, "install failed: %s\n", r ? r->body.c_str() : "no reply");
      std::exit(1);
    }
  };
  const std::string staging = QUEST_PATHS[0].substr(0, QUEST_PATHS[0].rfind('/')) + "/.bench";
  int hand_next = 0;
  auto by_hand = [&] {
    const std::string key = keys[hand_next++ % keys.size()];
    const fs::path work = rig.tmp / "by-hand";
    fs::remove_all(work);
    fs::create_directories(work);
    auto curl =
        system_runner().run({"/usr/bin/curl", "-s", "-S", "-f", "-o", (work / "map.zip").string(),
                             site.base() + "/cdn/" + key + ".zip"},
                            std::chrono::seconds(600));
    auto unzip = system_runner().run(
        {"/usr/bin/unzip", "-q", (work / "map.zip").string(), "-d", (work / "m").string()},
        std::chrono::seconds(600));
    if (curl.returncode != 0 || unzip.returncode != 0) std::exit(1);
    rig.adb({"devices"});
    rig.adb({"shell", "[ -d \"" + QUEST_PATHS[0] + "\" ] && echo yes"});
    rig.adb({"shell", "rm -rf " + staging});
    rig.adb({"push", (work / "m").string(), staging});
    const std::string final_q = "'" + QUEST_PATHS[0] + "/by hand'";
    rig.adb({"shell", "rm -rf " + final_q + " && mv " + staging + " " + final_q + " && echo ok"});
    fs::remove_all(work);
  };
  install();
  by_hand();
  const auto [t_install, t_hand] = side_by_side(runs, install, by_hand);
  std::printf(
      "install by key from the fake site %.3f s, curl download + by hand %.3f s "
      "(medians of %d), ratio %.3f\n",
      median(t_install), median(t_hand), runs, median(t_install) / median(t_hand));
  return 0;
}

// A search through the service against the same search asked of the fake site directly: the
// service's own share of the reply time.
int site_search_bench(int runs) {
  Rig rig;
  testing::FakeSite site;
  nlohmann::json docs = nlohmann::json::array();
  for (int i = 0; i < 20; ++i) {
    std::string key = "c";
    key += std::to_string(i);
    docs.push_back(testing::FakeSite::map(key, std::string(40, 'a' + i % 6),
                                          site.base() + "/cdn/" + key + ".zip", "Song " + key));
  }
  site.set_json("/search/text/0", {{"docs", docs}, {"info", {{"total", 400}, {"pages", 20}}}});
  rig.start_server(site.base());
  httplib::Client service("127.0.0.1", 8766);
  httplib::Client direct("127.0.0.1", site.port());
  auto through = [&] {
    auto r = service.Get("/api/site/search?q=fast%20songs&sort=Rating");
    if (!r || r->status != 200) std::exit(1);
  };
  auto straight = [&] {
    auto r = direct.Get("/search/text/0?q=fast%20songs&sortOrder=Rating&pageSize=20");
    if (!r || r->status != 200) std::exit(1);
  };
  // A route that asks nothing of the site: the share of every request's time that is the
  // service's own connection handling, not the search.
  auto trivial = [&] {
    auto r = service.Get("/api/site/links");
    if (!r || r->status != 200) std::exit(1);
  };
  for (int i = 0; i < 5; ++i) through(), straight(), trivial();
  const auto [t_through, t_straight] = side_by_side(runs, through, straight);
  const auto [t_trivial, unused] = side_by_side(runs, trivial, [] {});
  std::printf(
      "search through the service %.2f ms, the fake site alone %.2f ms (medians of %d); "
      "overhead %.2f ms, ratio %.3f\n",
      median(t_through) * 1e3, median(t_straight) * 1e3, runs,
      (median(t_through) - median(t_straight)) * 1e3, median(t_through) / median(t_straight));
  std::printf(
      "a request that asks nothing of the site %.2f ms (median of %d): the search's own "
      "share %.2f ms\n",
      median(t_trivial) * 1e3, runs, (median(t_through) - median(t_trivial)) * 1e3);
  return 0;
}

// A playlist of 20 maps that the headset lacks, added by its address and its songs installed by
// hash one after another as the page sends them (each naming the next, which the service
// fetches meanwhile), against the same 20 maps installed by key one after another. The site
// sends at about 13 MB/s (64 KiB every 5 ms) and the headset copies a map in 0.2 s, so a map's
// download and its copy take about as long as each other.
int playlist_bench(int runs) {
  constexpr int MAPS = 20;
  Rig rig;
  rig.make_target(0);
  std::ofstream(rig.headset / "push_progress") << "5 0.04\n";
  testing::FakeSite site;
  auto members = typical_members();
  std::vector<std::string> keys, hashes;
  nlohmann::json songs = nlohmann::json::array();
  for (int v = 0; v < MAPS; ++v) {
    members[0].second = "{\"_version\":\"2.0.0\",\"_songName\":\"Bench " + std::to_string(v) +
                        "\",\"_beatsPerMinute\":128}";
    const std::string key = "d" + std::to_string(v);
    const fs::path zip = rig.dir / (key + ".zip");
    write_zip(zip, members);
    Sha1 sha;
    sha.add(members[0].second);
    std::string hash = sha.hex();
    for (auto& ch : hash) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto map =
        testing::FakeSite::map(key, hash, site.base() + "/cdn/" + key + ".zip", "Bench");
    site.set_json("/maps/id/" + key, map);
    site.set_json("/maps/hash/" + hash, map);
    site.set("/cdn/" + key + ".zip",
             {200, read_all(zip), "application/zip", {}, testing::FakeSite::Mode::slow, 64 << 10});
    fs::remove(zip);
    keys.push_back(key);
    hashes.push_back(hash);
    songs.push_back({{"hash", hash}, {"key", key}, {"songName", "Bench " + std::to_string(v)}});
  }
  site.set_json("/playlists/bench.bplist",
                {{"playlistTitle", "Bench Mix"}, {"playlistAuthor", "Bench"}, {"songs", songs}});
  rig.start_server(site.base());
  httplib::Client client("127.0.0.1", 8766);
  client.set_read_timeout(600, 0);
  const auto post = [&](const std::string& path, const nlohmann::json& body) {
    auto r = client.Post(path, body.dump(), "application/json");
    if (!r || r->status != 200) {
      std::fprintf(stderr, "%s failed: %s\n", path.c_str(), r ? r->body.c_str() : "no reply");
      std::exit(1);
    }
    return nlohmann::json::parse(r->body);
  };
  // Nothing of the maps or the playlist on the headset before each run.
  const fs::path target = rig.headset / "sdcard" / QUEST_PATHS[0].substr(8);
  const auto clear = [&] {
    for (const auto& e : fs::directory_iterator(target)) fs::remove_all(e.path());
    fs::remove_all(rig.headset / "sdcard" / "ModData/com.beatgames.beatsaber/Mods/PlaylistManager");
  };
  auto playlist = [&] {
    const auto added = post("/api/playlists", {{"url", site.base() + "/playlists/bench.bplist"}});
    std::vector<std::string> missing;
    for (const auto& s : added["songs"]) {
      if (!s["installed"].get<bool>()) missing.push_back(s["hash"].get<std::string>());
    }
    if (missing.size() != MAPS) {
      std::fprintf(stderr, "the playlist has %zu songs missing\n", missing.size());
      std::exit(1);
    }
    for (size_t i = 0; i < missing.size(); ++i) {
      nlohmann::json body{{"hash", missing[i]}};
      if (i + 1 < missing.size()) body["next"] = {{"hash", missing[i + 1]}};
      post("/api/site/install", body);
    }
  };
  auto one_by_one = [&] {
    for (const auto& key : keys) post("/api/site/install", {{"key", key}});
  };
  std::vector<double> t_playlist, t_keys;
  for (int i = 0; i < runs; ++i) {
    clear();
    t_playlist.push_back(seconds_of(playlist));
    clear();
    t_keys.push_back(seconds_of(one_by_one));
  }
  std::printf(
      "a %d-map playlist end to end %.2f s, the %d maps by key one after another %.2f s "
      "(medians of %d), ratio %.3f (goal at most 0.80)\n",
      MAPS, median(t_playlist), MAPS, median(t_keys), runs, median(t_playlist) / median(t_keys));
  return 0;
}

// Many typical zips dropped at once, installed as the page installs them: the next zip's upload
// goes out once the one before it has been sent and the one before that has ended, naming it
// (?after=), so it arrives and unpacks while that one copies; against the same zips uploaded
// one after another, each once the one before has been answered. The headset copies a map in
// 0.2 s; the uploads cross loopback.
int drop_bench(int runs) {
  constexpr int MAPS = 20;
  Rig rig;
  rig.make_target(0);
  std::ofstream(rig.headset / "push_progress") << "5 0.04\n";
  auto members = typical_members();
  std::vector<std::string> zips;
  for (int v = 0; v < MAPS; ++v) {
    members[0].second = "{\"_version\":\"2.0.0\",\"_songName\":\"Drop " + std::to_string(v) +
                        "\",\"_beatsPerMinute\":128}";
    const fs::path zip = rig.dir / ("drop.zip");
    write_zip(zip, members);
    zips.push_back(read_all(zip));
    fs::remove(zip);
  }
  rig.start_server();
  const auto request = [&](int i, const std::string& query) {
    const std::string head =
        "--XX\r\nContent-Disposition: form-data; name=\"map\"; filename=\"Drop" +
        std::to_string(i) + ".zip\"\r\nContent-Type: application/zip\r\n\r\n";
    const std::string tail = "\r\n--XX--\r\n";
    return "POST /api/push?" + query +
           " HTTP/1.1\r\nHost: 127.0.0.1:8766\r\nConnection: close\r\n"
           "Content-Type: multipart/form-data; boundary=XX\r\nContent-Length: " +
           std::to_string(head.size() + zips[i].size() + tail.size()) + "\r\n\r\n" + head +
           zips[i] + tail;
  };
  using Conn = std::unique_ptr<vxp::testing::RawConnection>;
  const auto send = [&](int i, const std::string& query) {
    auto c = std::make_unique<vxp::testing::RawConnection>(8766);
    require(c->send(request(i, query)), "the upload could not be sent");
    return c;
  };
  const auto answered = [](const Conn& c) {
    const std::string reply = c->read_all(std::chrono::seconds(120));
    if (reply.rfind("HTTP/1.1 200", 0) != 0) {
      std::fprintf(stderr, "install failed: %s\n", reply.substr(0, 400).c_str());
      std::exit(1);
    }
  };
  int batch = 0;
  const auto job = [&](int i) { return "b" + std::to_string(batch) + "-" + std::to_string(i); };
  auto dropped = [&] {
    ++batch;
    Conn current = send(0, "job=" + job(0));
    for (int i = 0; i < MAPS; ++i) {
      Conn next;
      if (i + 1 < MAPS) next = send(i + 1, "job=" + job(i + 1) + "&after=" + job(i));
      answered(current);
      current = std::move(next);
    }
  };
  auto one_by_one = [&] {
    for (int i = 0; i < MAPS; ++i) answered(send(i, "job=one-" + std::to_string(i)));
  };
  const fs::path target = rig.headset / "sdcard" / QUEST_PATHS[0].substr(8);
  const auto clear = [&] {
    for (const auto& e : fs::directory_iterator(target)) fs::remove_all(e.path());
  };
  // Each side starts from a headset without the maps (the clearing is timed on both).
  const auto [t_dropped, t_one] = side_by_side(
      runs,
      [&] {
        clear();
        dropped();
        require(std::distance(fs::directory_iterator(target), fs::directory_iterator()) == MAPS,
                "not every map was installed");
      },
      [&] {
        clear();
        one_by_one();
      });
  std::printf(
      "%d zips dropped at once %.2f s, the same %d installs one after another %.2f s "
      "(medians of %d), ratio %.3f\n",
      MAPS, median(t_dropped), MAPS, median(t_one), runs, median(t_dropped) / median(t_one));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  int runs = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "status") return status_bench(runs > 0 ? runs : 40);
  if (what == "install") return install_bench(runs > 0 ? runs : 3);
  if (what == "site-install") return site_install_bench(runs > 0 ? runs : 5);
  if (what == "site-search") return site_search_bench(runs > 0 ? runs : 100);
  if (what == "playlist") return playlist_bench(runs > 0 ? runs : 3);
  if (what == "drop") return drop_bench(runs > 0 ? runs : 3);
  std::fprintf(
      stderr,
      "usage: bench_service status|install|site-install|site-search|playlist|drop [runs]\n");
  return 2;
}
