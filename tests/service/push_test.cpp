// POST /api/push end to end against the scripted fake adb, whose "headset" is a folder.
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <nlohmann/json.hpp>

#include "../archive/zip_fixture.h"
#include "headset/staging_owner.h"
#include "raw_connection.h"
#include "service_fixture.h"

namespace vxp::testing {
namespace {

using json = nlohmann::json;
using Calls = std::vector<std::vector<std::string>>;
using fixture::Member;
namespace fs = std::filesystem;

const std::string TARGET = QUEST_PATHS[0];
const std::string MODS = "/sdcard/ModData/com.beatgames.beatsaber/Mods/SongCore";
const std::string STAGING = MODS + "/.vexmoor-push-" + staging_owner();
// The adb commands of a whole install, in order ("list": the look at the installed maps).
// Those that run side by side (the sweep, the staging removal and the list) come in name order.
const std::vector<std::string> INSTALL = {"devices", "probe", "list", "rm",
                                          "sweep",   "push",  "move"};

// The final move's text for a final path written `final_q` (quoted as the shell needs), with
// the replaced map put aside into a new folder whose name begins with `aside_prefix`: the
// swap, which prints "ok", then a scan of the new folder `folder_q` (after a random marker)
// and the removal of the old map. Gives the aside folder.
std::string expect_move(const std::string& text, const std::string& final_q,
                        const std::string& folder_q, const std::string& aside_prefix) {
  const size_t at = strlen("mkdir ");
  const std::string aside = text.substr(at, text.find(' ', at) - at);
  EXPECT_EQ(aside.rfind(aside_prefix, 0), 0u) << text;
  // The aside folder's name needs no quotes: the old map's path in it is quoted as final is.
  std::string kept_q = final_q;
  kept_q.replace(kept_q.find(TARGET), TARGET.size(), aside);
  const std::string remove_aside = "{ [ ! -e " + aside + " ] || rm -rf " + aside + "; }";
  const std::string swap = "mkdir " + aside + " && { [ ! -e " + final_q + " ] || mv " + final_q +
                           " " + kept_q + "; } && { mv " + STAGING + " " + final_q +
                           " || { [ ! -e " + kept_q + " ] || mv " + kept_q + " " + final_q +
                           "; false; }; } && echo ok";
  const std::string scan_head = " && { cd " + TARGET + " && { echo vxp";
  const std::string scan_find = "; L=$( { find " + folder_q + " -maxdepth 1 -print0; } 2>/dev/null";
  const std::string tail = " end; }; " + remove_aside + "; }";
  EXPECT_EQ(text.substr(0, swap.size() + scan_head.size()), swap + scan_head) << text;
  EXPECT_NE(text.find(scan_find, swap.size()), std::string::npos) << text;
  EXPECT_GE(text.size(), tail.size());
  if (text.size() >= tail.size()) {
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  }
  return aside;
}

std::string read(const fs::path& p) {
  return fixture::read_bytes(p);
}

class Push : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    ready_headset();
    make_target(0);
  }

  // The bytes of an archive made of `members`.
  std::string zip(const std::vector<Member>& members) {
    fs::path p = dir_.path() / "fixture.zip";
    fixture::write_zip(p, members);
    return read(p);
  }
  // A map whose Info.dat is `info`; by default a new one on every call, so that no install is
  // taken for one already on the headset.
  std::string song_zip(std::string info = "") {
    if (info.empty()) info = "{\"_songName\":\"x\",\"n\":" + std::to_string(++made_) + "}";
    return zip({{"Info.dat", info}, {"song.egg", std::string(5000, 's')}, {"Expert.dat", "notes"}});
  }
  int made_ = 0;

  struct Reply {
    int status = 0;
    json body;
  };
  Reply post(const std::string& content, const std::string& filename,
             const std::string& part = "map", const std::string& query = "") {
    httplib::MultipartFormDataItems items = {{part, content, filename, "application/zip"}};
    auto res = client().Post("/api/push" + query, items);
    if (!res) return {-1, {}};
    json body = json::parse(res->body, nullptr, false);
    return {res->status, body};
  }

  fs::path on_headset(const std::string& path) const {
    return sdcard() / path.substr(strlen("/sdcard/"));
  }
  // Nothing of any request is left in the temporary folder.
  void expect_no_work_folders() const {
    EXPECT_TRUE(fs::is_empty(tmp())) << "left behind: " << fs::directory_iterator(tmp())->path();
  }
  // The free-space question runs beside the staging removal, in no fixed order; the other
  // commands, in the order they ran. (The free-space question has tests of its own.)
  static bool is_df(const std::vector<std::string>& c) {
    return c.size() == 2 && c[0] == "shell" && c[1].rfind("df ", 0) == 0;
  }
  std::vector<std::vector<std::string>> headset_calls() const {
    auto calls = adb_calls();
    std::erase_if(calls, is_df);
    return calls;
  }
  static bool map_list_call(const std::vector<std::string>& c) {
    return c.size() >= 2 && ((c[0] == "push" && c.back().ends_with(".sh")) ||
                             (c[0] == "shell" && c[1].rfind("cd ", 0) == 0));
  }
  // The adb commands of the installs alone, without the map list's.
  std::vector<std::vector<std::string>> install_calls() const {
    auto calls = headset_calls();
    std::erase_if(calls, map_list_call);
    return calls;
  }

  static std::string status_line(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
  }

  // Each map list counts as one "list" step, its scan (its scripts are left out). Commands that
  // may run side by side (the device list, the folder probes, the sweep, the staging removal
  // and the list) come in this order in each run of them. `from`: the first headset command
  // to count (headset_calls()'s index).
  std::vector<std::string> kinds_run(size_t from = 0) const {
    static const std::vector<std::string> side_by_side = {"devices", "probe", "list", "rm",
                                                          "sweep"};
    auto rank = [](const std::string& k) {
      return std::find(side_by_side.begin(), side_by_side.end(), k) - side_by_side.begin();
    };
    const auto alone = static_cast<long>(side_by_side.size());
    std::vector<std::string> kinds;
    auto add = [&](std::string kind) {
      if (rank(kind) == alone) return kinds.push_back(std::move(kind));
      auto first = kinds.end();
      while (first != kinds.begin() && rank(*(first - 1)) != alone) --first;
      kinds.insert(
          std::upper_bound(first, kinds.end(), kind,
                           [&](const auto& a, const auto& b) { return rank(a) < rank(b); }),
          std::move(kind));
    };
    const auto calls = headset_calls();
    for (const auto& c : std::vector(calls.begin() + std::min(from, calls.size()), calls.end())) {
      // A command still writing its line to the log may show no arguments yet.
      if (c.empty() || (c.size() < 2 && c[0] != "devices")) continue;
      if (map_list_call(c)) {
        if (c[0] == "shell" && c[1].find(" && { ") != std::string::npos) add("list");
      } else if (c[0] == "devices")
        add("devices");
      else if (c[0] == "push")
        add("push");
      else if (c[1].rfind("[ -d", 0) == 0)
        add("probe");
      else if (c[1].rfind("find ", 0) == 0)
        add("sweep");
      else if (c[1].find("&& echo ok") != std::string::npos)
        add("move");
      else if (c[1].rfind("rm -rf", 0) == 0)
        add("rm");
      else
        add(c[1]);
    }
    return kinds;
  }
};

TEST_F(Push, InstallsARootLayoutMapUnderTheUploadsName) {
  auto r = post(song_zip("{\"_songName\":\"x\"}"), "Cool Song.zip");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, json({{"ok", true}, {"folder", "Cool Song"}, {"name", "Cool Song"}}));
  fs::path installed = on_headset(TARGET + "/Cool Song");
  EXPECT_EQ(read(installed / "Info.dat"), "{\"_songName\":\"x\"}");
  EXPECT_EQ(read(installed / "song.egg"), std::string(5000, 's'));
  EXPECT_EQ(read(installed / "Expert.dat"), "notes");
  EXPECT_FALSE(fs::exists(on_headset(STAGING)));
  expect_no_work_folders();

  const auto all = adb_calls();
  EXPECT_EQ(
      std::count(all.begin(), all.end(),
                 std::vector<std::string>{
                     "shell", "df -Pk /sdcard/ModData/com.beatgames.beatsaber/Mods/SongCore"}),
      1);
  auto calls = headset_calls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"devices"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"shell", "[ -d \"" + TARGET + "\" ] && echo yes"}));
  // The installed maps are looked at once, in the install's turn (an empty folder: the scan
  // alone), beside the sweep and the staging removal.
  auto scan = std::find_if(calls.begin() + 2, calls.begin() + 5, [](const auto& c) {
    return c.size() == 2 && c[1].rfind("cd " + TARGET + " && ", 0) == 0;
  });
  ASSERT_NE(scan, calls.begin() + 5);
  calls.erase(scan);
  std::sort(calls.begin() + 2, calls.begin() + 4);
  // The sweep; aside folders are left to the part that puts their maps back first.
  ASSERT_EQ(calls[2].size(), 2u);
  EXPECT_EQ(calls[2][1].rfind("find " + MODS + " -maxdepth 1 -name '.vexmoor-push-*' " +
                                  "! -name '*-aside-*' -mmin +60 -exec rm -rf {} +; ( cd " + MODS +
                                  " && for a in .vexmoor-push-*-aside-*; do ",
                              0),
            0u)
      << calls[2][1];
  EXPECT_EQ(calls[3], (std::vector<std::string>{"shell", "rm -rf " + STAGING}));
  ASSERT_EQ(calls[4].size(), 3u);
  EXPECT_EQ(calls[4][0], "push");
  EXPECT_EQ(fs::path(calls[4][1]).filename(), "m");
  EXPECT_EQ(fs::path(calls[4][1]).parent_path().filename().string().rfind("vxpush-", 0), 0u);
  EXPECT_EQ(fs::path(calls[4][1]).parent_path().parent_path(), tmp());
  EXPECT_EQ(calls[4][2], STAGING);
  ASSERT_EQ(calls[5].size(), 2u);
  const std::string aside =
      expect_move(calls[5][1], "'" + TARGET + "/Cool Song'", "'./Cool Song'", STAGING + "-aside-");
  EXPECT_FALSE(fs::exists(on_headset(aside)));
  // Every command after the device list names the device, the free-space question included.
  const auto raw = raw_adb_calls();
  ASSERT_EQ(raw.size(), all.size());
  for (size_t i = 1; i < raw.size(); ++i) {
    EXPECT_EQ(raw[i], on_device(all[i])) << i;
  }
}

// Once a device has been found ready, the next install's first folder probe goes to it beside
// the device list; it counts only when the list chooses that device.
TEST_F(Push, AKnownDeviceIsProbedBesideTheDeviceList) {
  ASSERT_EQ(post(song_zip(), "first.zip").status, 200);
  scenario("mark", "");
  scenario("delay_devices", "0.3");
  fs::remove(headset() / "log");
  // Another song: a new version of the first would wait for the player's answer.
  ASSERT_EQ(post(song_zip(R"({"_songName":"other"})"), "second.zip").status, 200);
  fs::remove(headset() / "delay_devices");
  std::vector<std::string> marks;
  {
    std::ifstream in(headset() / "mark");
    for (std::string line; std::getline(in, line);) marks.push_back(line);
  }
  const auto at = [&](const std::string& m) {
    return std::find(marks.begin(), marks.end(), m) - marks.begin();
  };
  EXPECT_LT(at("probe start"), at("devices end")) << "the probe waited for the device list";
  const auto raw = raw_adb_calls();
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(std::count_if(raw.begin(), raw.end(),
                          [](const auto& c) { return c.size() > 3 && c[3].rfind("[ -d", 0) == 0; }),
            1)
      << "one probe: its answer was used";

  // The device last found ready is no longer the one chosen: its probe is not used.
  scenario("devices",
           "List of devices attached\nPHONE\tdevice\n" + std::string(SERIAL) + "\tdevice\n");
  scenario("model_PHONE", "Pixel 7\n");
  ASSERT_EQ(post(song_zip(R"({"_songName":"phone"})"), "phone.zip", "map", "?serial=PHONE").status,
            200);
  fs::remove(headset() / "log");
  ASSERT_EQ(post(song_zip(R"({"_songName":"quest"})"), "quest.zip").status, 200);
  std::vector<std::string> probed;
  for (const auto& c : raw_adb_calls()) {
    if (c.size() > 3 && c[0] == "-s" && c[3].rfind("[ -d", 0) == 0) probed.push_back(c[1]);
  }
  std::sort(probed.begin(), probed.end());
  EXPECT_EQ(probed, (std::vector<std::string>{SERIAL, "PHONE"}));
  for (const auto& c : raw_adb_calls()) {
    // The models choose between the two; the probe of the phone, and the preparation that
    // touches only this program's staging folders, were sent before the choice.
    if (c[0] == "devices" || c[3] == "getprop") continue;
    const std::vector<std::string> kind = {c.begin() + 2, c.end()};
    if (c[1] == "PHONE") {
      EXPECT_TRUE(c[3].rfind("[ -d", 0) == 0 || c[3].rfind("rm -rf " + STAGING, 0) == 0 ||
                  c[3].rfind("find ", 0) == 0 || is_df(kind) || map_list_call(kind))
          << c[3];
    } else {
      EXPECT_EQ(c[1], SERIAL);
    }
    if ((c[2] == "push" && !map_list_call(kind)) || c[3].find("&& echo ok") != std::string::npos) {
      EXPECT_EQ(c[1], SERIAL) << "the install goes to the device chosen";
    }
  }
}

TEST_F(Push, TheChosenDeviceTakesTheInstall) {
  scenario("devices", "List of devices attached\nPHONE\tdevice\n" + std::string(SERIAL) +
                          "\tdevice\nLOCKED\tunauthorized\n");
  auto r = post(song_zip(), "To Phone.zip", "map", "?serial=PHONE");
  EXPECT_EQ(r.body, json({{"ok", true}, {"folder", "To Phone"}, {"name", "To Phone"}}));
  for (const auto& c : raw_adb_calls()) {
    if (c[0] == "devices") continue;
    EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 2),
              (std::vector<std::string>{"-s", "PHONE"}));
  }
  EXPECT_EQ(post(song_zip(), "x.zip", "map", "?serial=LOCKED").body,
            json({{"error_code", "unauthorized"}}));
  EXPECT_EQ(post(song_zip(), "x.zip", "map", "?serial=GONE").body, json({{"error_code", "none"}}));
  std::filesystem::remove(headset() / "log");
  // Refused before the upload is read; the connection is not used again.
  EXPECT_EQ(post(song_zip(), "x.zip", "map", "?serial=a%20b").body,
            json({{"error_code", "bad_serial"}}));
  EXPECT_TRUE(adb_calls().empty());
  expect_no_work_folders();
}

TEST_F(Push, FolderLayoutNameIsQuotedForTheHeadsetShell) {
  auto r = post(zip({{"It's Over/Info.dat", "{}"}, {"It's Over/a.egg", "a"}, {"readme.txt", "r"}}),
                "whatever.zip");
  EXPECT_EQ(r.body, json({{"ok", true}, {"folder", "It's Over"}, {"name", "It's Over"}}));
  EXPECT_EQ(read(on_headset(TARGET + "/It's Over/a.egg")), "a");
  EXPECT_FALSE(fs::exists(on_headset(TARGET + "/It's Over/readme.txt")));
  const auto calls = install_calls();
  ASSERT_EQ(calls.size(), 6u);
  expect_move(calls[5][1], "'" + TARGET + "/It'\"'\"'s Over'", "'./It'\"'\"'s Over'",
              STAGING + "-aside-");
}

TEST_F(Push, PlainNamesAreNotQuoted) {
  post(song_zip(), "Plain_Name-1.zip");
  post(song_zip(), "Plain_Name-1.zip");
  const auto calls = install_calls();
  ASSERT_EQ(calls.size(), 12u);
  const std::string first =
      expect_move(calls[5][1], TARGET + "/Plain_Name-1", "./Plain_Name-1", STAGING + "-aside-");
  const std::string second =
      expect_move(calls[11][1], TARGET + "/Plain_Name-1", "./Plain_Name-1", STAGING + "-aside-");
  // Every install of the process puts a replaced map aside under a name of its own.
  EXPECT_NE(first, second);
}

TEST_F(Push, ANewVersionOfTheSameSongReplacesItsFolder) {
  const std::string song = R"("_songName":"Neon","_songAuthorName":"A","_levelAuthorName":"M")";
  post(zip({{"Info.dat", "{" + song + R"(,"v":1})"}, {"old.egg", "old"}}), "m.zip");
  auto r = post(zip({{"Info.dat", "{" + song + R"(,"v":2})"}}), "m.zip");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, json({{"ok", true}, {"folder", "m"}, {"name", "m"}, {"replaced", true}}));
  EXPECT_EQ(read(on_headset(TARGET + "/m/Info.dat")), "{" + song + R"(,"v":2})");
  EXPECT_FALSE(fs::exists(on_headset(TARGET + "/m/old.egg")));
}

TEST_F(Push, TheSameMapIsNotCopiedAgain) {
  const std::string map = song_zip();
  EXPECT_EQ(post(map, "1a2b (Neon Rush - Mapper).zip").status, 200);
  fs::remove(headset() / "log");
  auto r = post(map, "1a2b (Neon Rush - Mapper) (1).zip");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, json({{"ok", true},
                          {"folder", "1a2b (Neon Rush - Mapper)"},
                          {"name", "1a2b (Neon Rush - Mapper)"},
                          {"already_installed", true}}));
  // The turn's staging removal ran beside the unpacking; nothing is copied.
  EXPECT_EQ(kinds_run(), (std::vector<std::string>{"devices", "probe", "list", "rm", "sweep"}));
  EXPECT_FALSE(fs::exists(on_headset(TARGET + "/1a2b (Neon Rush - Mapper) (1)")));
  expect_no_work_folders();
}

TEST_F(Push, ADifferentSongUnderTheSameNameGetsAFreeName) {
  EXPECT_EQ(post(song_zip(R"({"_songName":"One"})"), "???.zip").body["name"], "CustomMap");
  auto r = post(song_zip(R"({"_songName":"Two"})"), "***.zip");
  EXPECT_EQ(r.body, json({{"ok", true}, {"folder", "CustomMap (2)"}, {"name", "CustomMap (2)"}}));
  r = post(song_zip(R"({"_songName":"Three"})"), "<>.zip");
  EXPECT_EQ(r.body, json({{"ok", true}, {"folder", "CustomMap (3)"}, {"name", "CustomMap (3)"}}));
  EXPECT_EQ(read(on_headset(TARGET + "/CustomMap/Info.dat")), R"({"_songName":"One"})");
  EXPECT_EQ(read(on_headset(TARGET + "/CustomMap (2)/Info.dat")), R"({"_songName":"Two"})");
  // A folder the game cannot load (no readable Info.dat) is mended by the install.
  fs::create_directories(on_headset(TARGET + "/Broken"));
  write_file(on_headset(TARGET + "/Broken/Info.dat"), "not json");
  r = post(song_zip(), "Broken.zip");
  EXPECT_EQ(r.body,
            json({{"ok", true}, {"folder", "Broken"}, {"name", "Broken"}, {"replaced", true}}));
}

// A look at the installed maps that came back incomplete tells nothing about them: neither the
// list nor an install goes on as if the folder were empty (which would replace "One" below).
TEST_F(Push, AMapListThatCameBackIncompleteStopsTheListAndTheInstall) {
  ASSERT_EQ(post(song_zip(R"({"_songName":"One"})"), "???.zip").body["name"], "CustomMap");
  const json failed = {{"error_code", "list_failed"},
                       {"error", "the list of maps on the headset came back incomplete"}};
  for (const char* cut : {"0", "40"}) {
    SCOPED_TRACE(cut);
    scenario("cut_once_maps", cut);
    auto res = client().Get("/api/maps");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(json::parse(res->body, nullptr, false), failed);

    scenario("cut_once_maps", cut);
    fs::remove(headset() / "log");
    const auto r = post(song_zip(R"({"_songName":"Two"})"), "***.zip");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, failed);
    EXPECT_EQ(kinds_run(), (std::vector<std::string>{"devices", "probe", "list", "rm", "sweep"}));
    EXPECT_EQ(read(on_headset(TARGET + "/CustomMap/Info.dat")), R"({"_songName":"One"})");
    expect_no_work_folders();
  }
  // Whole again: the install goes on as before.
  EXPECT_EQ(post(song_zip(R"({"_songName":"Two"})"), "***.zip").body["name"], "CustomMap (2)");
}

TEST_F(Push, AMapTheGameCannotLoadIsRefusedBeforeTheCopy) {
  struct Case {
    const char* why;
    std::vector<Member> members;
    std::string error;  // empty: installed
  };
  const std::string v2 = R"({"_version":"2.0.0","_songFilename":"song.ogg",)"
                         R"("_difficultyBeatmapSets":[{"_difficultyBeatmaps":[)"
                         R"({"_beatmapFilename":"Easy.dat"},{"_beatmapFilename":"Hard.dat"}]}]})";
  const std::string v4 = R"({"version":"4.0.1","audio":{"songFilename":"song.ogg"},)"
                         R"("difficultyBeatmaps":[{"beatmapDataFilename":"Easy.dat",)"
                         R"("lightshowDataFilename":"Lights.dat"}]})";
  for (const auto& c : std::vector<Case>{
           {"not JSON", {{"Info.dat", "{\"_songName\": "}}, "Info.dat is not valid JSON"},
           {"2.x lacks a difficulty",
            {{"Info.dat", v2}, {"song.ogg", "s"}, {"Easy.dat", "e"}},
            "the archive lacks Hard.dat"},
           {"2.x lacks its song",
            {{"Info.dat", v2}, {"Easy.dat", "e"}, {"Hard.dat", "h"}},
            "the archive lacks song.ogg"},
           {"4.x lacks a lightshow",
            {{"Info.dat", v4}, {"song.ogg", "s"}, {"Easy.dat", "e"}},
            "the archive lacks Lights.dat"},
           {"a file outside the map",
            {{"Info.dat", R"({"_version":"2.1.0","_songFilename":"../song.ogg"})"}},
            "Info.dat names a file outside the map: ../song.ogg"},
           {"names differ in letter case only",
            {{"Info.dat", v2}, {"SONG.OGG", "s"}, {"easy.dat", "e"}, {"Hard.dat", "h"}},
            ""},
           {"a version not known is taken unchecked",
            {{"Info.dat", R"({"version":"5.0.0","audio":{"songFilename":"gone.ogg"}})"}},
            ""},
       }) {
    SCOPED_TRACE(c.why);
    fs::remove(headset() / "log");
    auto r = post(zip(c.members), "m.zip");
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 200);
      continue;
    }
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, json({{"error_code", "bad_map"}, {"error", c.error}}));
    // Only what ran beside the unpacking: no copy.
    EXPECT_EQ(kinds_run(), (std::vector<std::string>{"devices", "probe", "list", "rm", "sweep"}));
    expect_no_work_folders();
  }
}

// The old map is put aside by a rename and removed only once the new one is in place, so a
// removal that outlasts its limit costs nothing: the reply is a success and the new map whole.
TEST_F(Push, ReplacingAMapNeverLeavesNeitherVersionWhole) {
  // A limit that every quick command meets on a busy machine; the removal would take far longer.
  start([](ServiceOptions& o) { o.adb_timeout = std::chrono::milliseconds(1500); });
  ready_headset();
  make_target(0);
  const std::string old_info = R"({"_songName":"m","v":"old"})";
  const std::string new_info = R"({"_songName":"m","v":"new"})";
  ASSERT_EQ(post(zip({{"Info.dat", old_info}, {"old.egg", "o"}}), "m.zip").status, 200);
  scenario("delay_aside", "60");
  auto r = post(zip({{"Info.dat", new_info}}), "m.zip");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(read(on_headset(TARGET + "/m/Info.dat")), new_info);
  EXPECT_FALSE(fs::exists(on_headset(TARGET + "/m/old.egg")));
  fs::remove(headset() / "delay_aside");

  // The copy is missing when the move comes (the copy "succeeded" without writing): the old
  // map goes back to its place, and the page hears why.
  scenario("push_exit", "0");
  r = post(zip({{"Info.dat", R"({"_songName":"m","v":"newer"})"}}), "m.zip");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body["error_code"], "push_failed");
  EXPECT_NE(r.body.value("details", "").find("mv"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.value("error", "").find(".vexmoor-push"), std::string::npos) << r.body;
  EXPECT_EQ(read(on_headset(TARGET + "/m/Info.dat")), new_info);
  expect_no_work_folders();
}

// Staging folders of copies that have ended go once they are an hour old; a fresh one may
// belong to a copy that is installing right now and stays.
TEST_F(Push, StaleStagingFoldersOfOtherCopiesAreRemoved) {
  const auto hours_ago = [](int h) {
    return fs::file_time_type::clock::now() - std::chrono::hours(h);
  };
  const fs::path mods = on_headset(MODS);
  for (const char* name : {".vexmoor-push-99999", ".vexmoor-push-77777-old-3"}) {
    write_file(mods / name / "Info.dat", "left behind");
    fs::last_write_time(mods / name, hours_ago(2));
  }
  write_file(mods / ".vexmoor-push-88888" / "Info.dat", "in use");
  write_file(mods / "unrelated" / "Info.dat", "not ours");
  fs::last_write_time(mods / "unrelated", hours_ago(2));
  ASSERT_EQ(post(song_zip(), "s.zip").status, 200);
  EXPECT_FALSE(fs::exists(mods / ".vexmoor-push-99999"));
  EXPECT_FALSE(fs::exists(mods / ".vexmoor-push-77777-old-3"));
  EXPECT_TRUE(fs::exists(mods / ".vexmoor-push-88888" / "Info.dat"));
  EXPECT_TRUE(fs::exists(mods / "unrelated" / "Info.dat"));
}

// Texts from the headset or the client that are not UTF-8 still make a JSON reply, with the
// bad bytes replaced.
TEST_F(Push, TextsThatAreNotUtf8StillGetAReply) {
  scenario("move_stderr", "mv: cannot move '\xff\xfe': Read-only file system\n");
  auto c = client();
  c.set_read_timeout(10, 0);
  httplib::MultipartFormDataItems items = {{"map", song_zip(), "s.zip", "application/zip"}};
  auto res = c.Post("/api/push", items);
  ASSERT_TRUE(res) << "no reply";
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(
      json::parse(res->body, nullptr, false),
      json({{"error_code", "push_failed"},
            {"error", "Read-only file system"},
            {"details", "mv: cannot move '\xEF\xBF\xBD\xEF\xBF\xBD': Read-only file system"}}));
  fs::remove(headset() / "move_stderr");

  auto r = post(song_zip(), "Caf\xE9.zip");  // Latin-1, not UTF-8
  EXPECT_EQ(r.status, 200);
  // "folder" names exactly that folder, as the maps routes do: its removal takes it, and not
  // its look-alike whose name is the replaced one.
  EXPECT_EQ(r.body, json({{"ok", true}, {"folder", "Caf%E9"}, {"name", "Caf\xEF\xBF\xBD"}}));
  EXPECT_TRUE(fs::exists(on_headset(TARGET + "/Caf\xE9/Info.dat")));
  fs::create_directories(on_headset(TARGET + "/Caf\xEF\xBF\xBD"));
  ASSERT_EQ(client().Get("/api/maps")->status, 200);
  const auto removed = client().Delete(
      "/api/maps/" + httplib::detail::encode_query_param(r.body.value("folder", std::string())));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200) << removed->body;
  EXPECT_FALSE(fs::exists(on_headset(TARGET + "/Caf\xE9")));
  EXPECT_TRUE(fs::exists(on_headset(TARGET + "/Caf\xEF\xBF\xBD")));
}

// A body that is no multipart form holds no "map" part; nor does a form whose boundary is
// longer than the 70 characters RFC 2046 allows.
TEST_F(Push, BodyThatIsNoFormIsNotZip) {
  const std::string zip = song_zip();
  const std::string b(71, 'b');
  const std::string form =
      "--" + b + "\r\nContent-Disposition: form-data; name=\"map\"; filename=\"a.zip\"\r\n\r\n" +
      zip + "\r\n--" + b + "--\r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Content-Type: application/zip\r\n", zip},
      {"", zip},
      {"Content-Type: multipart/form-data; boundary=" + b + "\r\n", form},
  };
  for (const auto& [type, body] : cases) {
    SCOPED_TRACE(type);
    RawConnection c(port_);
    c.send("POST /api/push HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" + type +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string reply = c.read_all();
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false),
              json({{"error_code", "not_zip"}}));
  }
  EXPECT_TRUE(adb_calls().empty());
  expect_no_work_folders();
}

TEST_F(Push, ChecksComeInTheirOrder) {
  struct Case {
    const char* why;
    std::string devices;  // empty: ready
    bool target;
    std::string content, filename, part;
    int status;
    std::string code;
    std::vector<std::string> kinds;  // the adb commands that ran
  };
  const std::string ready = "List of devices attached\nX\tdevice\n";
  const std::string good = song_zip();
  const std::vector<Case> cases = {
      {"wrong name beats no headset",
       "List of devices attached\n",
       false,
       good,
       "map.txt",
       "map",
       400,
       "not_zip",
       {}},
      {"no map part", ready, true, good, "a.zip", "file", 400, "not_zip", {}},
      {"empty file name", ready, true, good, "", "map", 400, "not_zip", {}},
      {"zip then another ending", ready, true, good, "a.zip.txt", "map", 400, "not_zip", {}},
      {"device state beats a missing folder",
       "L\nX\tunauthorized\n",
       false,
       good,
       "a.zip",
       "map",
       400,
       "unauthorized",
       {"devices"}},
      {"offline", "L\nX\toffline\n", true, good, "a.zip", "map", 400, "offline", {"devices"}},
      {"no headset beats a broken archive",
       "L\n",
       true,
       "not a zip",
       "a.zip",
       "map",
       400,
       "none",
       {"devices"}},
      {"no folder",
       ready,
       false,
       good,
       "a.zip",
       "map",
       400,
       "no_mods",
       {"devices", "probe", "probe"}},
      {"headset ready, not a zip",
       ready,
       true,
       "not a zip",
       "a.ZIP",
       "map",
       400,
       "bad_zip",
       // The archive is unpacked while the headset is prepared: its outcome comes after.
       {"devices", "probe", "list", "rm", "sweep"}},
      {"no Info.dat",
       ready,
       true,
       "",
       "a.zip",
       "map",
       400,
       "no_info",
       {"devices", "probe", "list", "rm", "sweep"}},
      {"upper-case ending installs", ready, true, good, "SONG.ZIP", "map", 200, "", INSTALL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(headset() / "log");
    scenario("devices", c.devices);
    fs::remove_all(sdcard());
    if (c.target) make_target(0);
    std::string content = c.content.empty() ? zip({{"outer/readme.txt", "x"}}) : c.content;
    auto r = post(content, c.filename, c.part);
    EXPECT_EQ(r.status, c.status);
    if (!c.code.empty()) {
      EXPECT_EQ(r.body, json({{"error_code", c.code}}));
    }
    EXPECT_EQ(kinds_run(), c.kinds);
    expect_no_work_folders();
  }
}

// The reply tells the cause adb gave, never a path (adb's words go in "details"); a headset
// that went away during the copy has words of its own.
TEST_F(Push, FailedCopyReportsItsTextAndRemovesTheStaging) {
  struct Case {
    const char* why;
    std::string out, err;
    json body;
  };
  const std::string cut =
      "adb: error: failed to copy 'a' to '" + STAGING + "/a': couldn't read from device";
  for (const auto& c : std::vector<Case>{
           {"standard error",
            "",
            "  remote: no space left\n",
            {{"error_code", "push_failed"},
             {"error", "no space left"},
             {"details", "remote: no space left"}}},
           {"adb's own error on standard output, ending in a name",
            "progress 10%\nadb: error: failed to copy 'a'\n",
            "",
            {{"error_code", "push_failed"},
             {"error", "adb push failed"},
             {"details", "adb: error: failed to copy 'a'"}}},
           {"nothing useful",
            "[ 50%] /sdcard/x\n",
            " \n",
            {{"error_code", "push_failed"}, {"error", "adb push failed"}}},
           {"the headset went away",
            cut + "\n",
            "",
            {{"error_code", "headset_lost"},
             {"error",
              "The headset disconnected during the copy: reconnect it and press Try again"},
             {"details", cut}}}}) {
    SCOPED_TRACE(c.why);
    fs::remove(headset() / "log");
    scenario("push_exit", "1");
    scenario("push_stdout", c.out);
    scenario("push_stderr", c.err);
    auto r = post(song_zip(), "s.zip");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.body.value("error", "").find(".vexmoor-push"), std::string::npos);
    EXPECT_EQ(kinds_run(),
              (std::vector<std::string>{"devices", "probe", "list", "rm", "sweep", "push", "rm"}));
    EXPECT_EQ(headset_calls().back()[1], "rm -rf " + STAGING);
    expect_no_work_folders();
  }
}

TEST_F(Push, FinalMoveIsJudgedByOkInItsOutputAlone) {
  struct Case {
    const char* why;
    std::string out, err;
    int status;
    std::string shown, details;
  };
  for (const auto& c : std::vector<Case>{
           {"ok despite a failing exit status", "ok\n", "", 200, "", ""},
           {"ok among other lines", "moving\nok\n", "", 200, "", ""},
           {"ok only inside a path of an error", "mv: cannot move to 'Book of Days': Read-only\n",
            "", 500, "Read-only", "mv: cannot move to 'Book of Days': Read-only"},
           {"ok inside other text", "bookkeeping", "", 500, "adb move failed", "bookkeeping"},
           {"standard error shown", "", "mv: cannot move: Permission denied\n", 500,
            "Permission denied", "mv: cannot move: Permission denied"},
           {"headset error on standard output", "mv: no such file\n", "", 500, "no such file",
            "mv: no such file"},
           {"nothing at all", "", "", 500, "adb move failed", ""}}) {
    SCOPED_TRACE(c.why);
    scenario("move_stdout", c.out);
    scenario("move_stderr", c.err);
    auto r = post(song_zip(), "s.zip");
    EXPECT_EQ(r.status, c.status);
    if (c.status == 500) {
      json body{{"error_code", "push_failed"}, {"error", c.shown}};
      if (!c.details.empty()) body["details"] = c.details;
      EXPECT_EQ(r.body, body);
      // The copy stays in the staging folder for the next install to clear.
      EXPECT_TRUE(fs::exists(on_headset(STAGING) / "Info.dat"));
      EXPECT_EQ(kinds_run().back(), "move");
    }
    expect_no_work_folders();
  }
  // The next install removes the leftover staging folder before its copy.
  fs::remove(headset() / "move_stdout");
  fs::remove(headset() / "move_stderr");
  fs::remove(headset() / "log");
  write_file(on_headset(STAGING) / "stale.txt", "stale");
  EXPECT_EQ(post(song_zip(), "fresh.zip").status, 200);
  EXPECT_FALSE(fs::exists(on_headset(TARGET + "/fresh/stale.txt")));
  EXPECT_FALSE(fs::exists(on_headset(STAGING)));
}

// Limits that every quick command and copy meets on a busy machine, for commands delayed far
// past them (each ended at its limit).
TEST_F(Push, TimeOuts) {
  start([](ServiceOptions& o) {
    o.adb_timeout = std::chrono::milliseconds(1500);
    o.push_timeout = std::chrono::milliseconds(2500);
  });
  ready_headset();
  struct Case {
    const char* why;
    std::string delay_file;
    int status;
    std::string error;  // empty: the generic reply
    std::vector<std::string> kinds;
  };
  const std::vector<std::string> to_move = {"devices", "probe", "list", "rm",
                                            "sweep",   "push",  "move"};
  for (const auto& c : std::vector<Case>{
           {"map copy",
            "delay_once_push",
            500,
            "adb push timed out",
            {"devices", "probe", "list", "rm", "sweep", "push", "rm"}},
           {"first staging removal",
            "delay_once_rm",
            500,
            "adb staging removal timed out",
            {"devices", "probe", "list", "rm", "rm", "sweep"}},
           // The clean-up is tried, and its time-out told.
           {"both staging removals",
            "delay_rm",
            500,
            "adb staging removal timed out (removing the staging folder afterwards timed out)",
            {"devices", "probe", "list", "rm", "rm", "sweep"}},
           {"final move", "delay_move", 500, "adb move timed out", to_move},
           // The device and its folder are known from the installs before: the preparation
           // went beside the probe.
           {"folder probe",
            "delay_probe",
            500,
            "adb timed out",
            {"devices", "probe", "list", "rm", "sweep"}},
           // Neither changes what is installed: the install goes on, and succeeds.
           {"sweep of stale staging folders", "delay_sweep", 200, "", INSTALL},
           {"removal of the replaced map", "delay_aside", 200, "", INSTALL},
       }) {
    SCOPED_TRACE(c.why);
    fs::remove(headset() / "log");
    scenario(c.delay_file, "60");
    auto r = post(song_zip(), "s.zip");
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      // Installed (the second such case replaces the first one's copy of the same song).
      EXPECT_EQ(r.body["ok"], true);
      EXPECT_EQ(r.body["name"], "s");
    } else if (!c.error.empty()) {
      EXPECT_EQ(r.body, json({{"error_code", "push_failed"}, {"error", c.error}}));
    } else {
      EXPECT_TRUE(r.body.is_discarded()) << "the generic reply says nothing: " << r.body;
    }
    EXPECT_EQ(kinds_run(), c.kinds);
    fs::remove(headset() / c.delay_file);
    expect_no_work_folders();
  }
}

TEST_F(Push, InstallsOfOneProcessTakeTurnsOnTheHeadset) {
  scenario("delay_push", "0.3");
  scenario("mark", "");
  std::vector<std::string> maps;
  for (int i = 0; i < 4; ++i) {
    const std::string letter = i % 2 ? "a" : "b";
    maps.push_back(zip({{"Info.dat", "{\"_songName\":\"" + std::to_string(i) + "\"}"},
                        {letter + ".egg", std::string(100000, letter[0])}}));
  }
  std::vector<std::thread> threads;
  std::vector<int> statuses(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back(
        [&, i] { statuses[i] = post(maps[i], "map" + std::to_string(i) + ".zip").status; });
  }
  for (auto& t : threads) t.join();
  for (int s : statuses) EXPECT_EQ(s, 200);
  for (int i = 0; i < 4; ++i) {
    const std::string letter = i % 2 ? "a" : "b";
    fs::path dir = on_headset(TARGET + "/map" + std::to_string(i));
    EXPECT_EQ(read(dir / "Info.dat"), "{\"_songName\":\"" + std::to_string(i) + "\"}");
    EXPECT_EQ(read(dir / (letter + ".egg")), std::string(100000, letter[0]));
  }
  // From a staging removal to the end of its final move, no other install touches the headset.
  // Read from the order of the commands, never from how long they took: before each copy come
  // whole preparations (the sweep, the staging removal and the map list, each started and
  // ended; one preparation's commands may run side by side, or one after another), and nothing
  // runs between the start of a copy and the end of its move. An install that
  // prepared while its upload arrived may have had to give the turn to another meanwhile, so
  // a copy may follow more than one preparation.
  std::ifstream in(headset() / "mark");
  std::vector<std::pair<std::string, bool>> steps;  // kind, started (else ended)
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    const std::string kind = line.substr(0, space);
    if (kind == "sweep" || kind == "rm" || kind == "maps" || kind == "push" || kind == "move") {
      steps.emplace_back(kind, line.substr(space + 1) == "start");
    }
  }
  const std::vector<std::pair<std::string, bool>> copy_and_move = {
      {"push", true}, {"push", false}, {"move", true}, {"move", false}};
  size_t at = 0;
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE("turn " + std::to_string(t));
    std::map<std::string, int> open, started;
    for (; at < steps.size() && steps[at].first != "push"; ++at) {
      const auto& [kind, starts] = steps[at];
      open[kind] += starts ? 1 : -1;
      if (starts) ++started[kind];
      // Each of these runs once per preparation, the map list's commands one after another.
      EXPECT_TRUE(open[kind] == 0 || open[kind] == 1)
          << kind << " of two preparations at once (step " << at << ")";
    }
    for (const auto& [kind, n] : open) {
      EXPECT_EQ(n, 0) << kind << " still running when the copy starts";
    }
    EXPECT_GE(started["sweep"], 1) << "no preparation before the copy";
    EXPECT_EQ(started["rm"], started["sweep"]) << "each preparation removes the staging folder";
    EXPECT_GE(started["maps"], started["sweep"]) << "each preparation lists the maps";
    ASSERT_LE(at + copy_and_move.size(), steps.size());
    EXPECT_EQ(decltype(steps)(steps.begin() + at, steps.begin() + at + copy_and_move.size()),
              copy_and_move)
        << "the copy and the move run alone, one after the other";
    at += copy_and_move.size();
  }
  EXPECT_EQ(at, steps.size());
  expect_no_work_folders();
}

TEST_F(Push, StatusDoesNotWaitForAnInstall) {
  scenario("hold_push", "");
  auto install = std::async(std::launch::async, [&] { return post(song_zip(), "held.zip"); });
  // (Declared after the install: however the test ends, the copy goes on and the install ends.)
  struct Release {
    fs::path hold;
    ~Release() { fs::remove(hold); }
  } release{headset() / "hold_push"};
  const auto copying = [&] {
    const auto kinds = kinds_run();
    return std::find(kinds.begin(), kinds.end(), "push") != kinds.end();
  };
  for (int i = 0; i < 1000 && !copying(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(copying()) << "the copy never started";
  auto c = client();
  c.set_read_timeout(10, 0);
  auto res = c.Get("/api/quest/status");
  ASSERT_TRUE(res) << "no status while the copy runs";
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(install.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the copy is held until the status has come";
  fs::remove(headset() / "hold_push");
  EXPECT_EQ(install.get().status, 200);
}

TEST_F(Push, AbortedUploadLeavesNothingAndTheServiceServesOn) {
  {
    RawConnection c(port_);
    ASSERT_TRUE(c.send("POST /api/push HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                       "\r\nContent-Type: multipart/form-data; boundary=XX\r\n"
                       "Content-Length: 1000000\r\n\r\n--XX\r\nContent-Disposition: form-data; "
                       "name=\"map\"; filename=\"a.zip\"\r\n\r\n" +
                       std::string(300000, 'z')));
  }  // closed mid-body
  // The service learns of the cut when its read fails, then removes what it had saved.
  for (int i = 0; i < 2000 && !fs::is_empty(tmp()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  expect_no_work_folders();
  // The checks and the preparation may have run while it arrived (they touch nothing but the
  // staging folders); nothing else did.
  const std::vector<std::string> early(INSTALL.begin(), INSTALL.begin() + 5);
  for (const auto& kind : kinds_run()) {
    EXPECT_NE(std::find(early.begin(), early.end(), kind), early.end()) << kind;
  }
  EXPECT_EQ(post(song_zip(), "after.zip").status, 200);
}

// The device list and the folder probe, then the staging removal, the sweep and the map list,
// run while the upload arrives, once its map part shows a .zip name; an upload that arrives
// once its checks are too old for the service has them made again at its end, for a headset
// gone meanwhile.
TEST_F(Push, TheHeadsetIsCheckedWhileTheUploadArrives) {
  const std::string map = song_zip();
  struct Case {
    const char* why;
    std::chrono::milliseconds keeps;  // how long the service counts a check
    bool unplug;                      // the headset goes before the rest of the upload
    std::vector<std::string> kinds;   // the commands run once the upload is whole
    std::string reply;
  };
  for (const auto& c : std::vector<Case>{
           {"an upload that arrives while its checks count",
            std::chrono::minutes(10),
            false,
            {"push", "move"},
            "200"},
           // (Every check is older than no time at all.) The same map again: found installed,
           // not copied.
           {"an upload that outlasts its checks",
            std::chrono::milliseconds(0),
            false,
            {"devices", "probe", "list", "rm", "sweep"},
            "200"},
           {"a headset gone during an upload that outlasts its checks",
            std::chrono::milliseconds(0),
            true,
            {"devices", "probe"},
            "400"},
       }) {
    SCOPED_TRACE(c.why);
    // A service that has seen no device: its preparation waits for the checks, so once the
    // preparation has run the checks are done.
    start([&](ServiceOptions& o) { o.headset_check_keeps = c.keeps; });
    fs::remove(headset() / "log");
    ready_headset();
    HalfUpload up = half_upload(map, "slow.zip");
    const std::vector<std::string> early(INSTALL.begin(), INSTALL.begin() + 5);
    for (int i = 0; i < 3000 && kinds_run() != early; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(kinds_run(), early) << "checked and prepared before the upload is whole";
    const size_t before = headset_calls().size();
    if (c.unplug) scenario("devices", "List of devices attached\n\n");
    const std::string reply = up.finish();
    EXPECT_EQ(status_line(reply), "HTTP/1.1 " + c.reply + (c.unplug ? " Bad Request" : " OK"));
    if (c.unplug) {
      EXPECT_NE(reply.find(R"({"error_code":"none"})"), std::string::npos) << reply;
    }
    EXPECT_EQ(kinds_run(before), c.kinds);
    expect_no_work_folders();
  }
}

// An install that prepared while its upload arrives gives the headset's turn to an install
// that is ready for it, and prepares again once its own upload is whole.
TEST_F(Push, AnUploadStillArrivingHoldsUpNoOtherInstall) {
  // Checks that keep for the whole test: however slow the machine, the first install's checks
  // are still fresh when its upload ends, so what runs after it is its preparation only.
  start([](ServiceOptions& o) { o.headset_check_keeps = std::chrono::minutes(10); });
  HalfUpload slow = half_upload(song_zip("{\"_songName\":\"A\"}"), "slow.zip");
  const std::vector<std::string> early(INSTALL.begin(), INSTALL.begin() + 5);
  for (int i = 0; i < 3000 && kinds_run() != early; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(kinds_run(), early) << "prepared while the upload arrives";
  const size_t before = headset_calls().size();

  auto quick = std::async(std::launch::async,
                          [&] { return post(song_zip("{\"_songName\":\"B\"}"), "quick.zip"); });
  const bool done = quick.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  const std::string slow_reply = status_line(slow.finish());
  ASSERT_TRUE(done) << "the second install waited for the first one's upload";
  EXPECT_EQ(quick.get().status, 200);
  EXPECT_EQ(slow_reply, "HTTP/1.1 200 OK");

  EXPECT_EQ(read(on_headset(TARGET + "/quick/Info.dat")), "{\"_songName\":\"B\"}");
  EXPECT_EQ(read(on_headset(TARGET + "/slow/Info.dat")), "{\"_songName\":\"A\"}");
  // The whole second install, then the first one's preparation again, its copy and move.
  std::vector<std::string> kinds = INSTALL;
  kinds.insert(kinds.end(), {"list", "rm", "sweep", "push", "move"});
  EXPECT_EQ(kinds_run(before), kinds);
  expect_no_work_folders();
}

class PushCap : public Push {
 protected:
  static constexpr size_t CAP = 64 * 1024;
  void SetUp() override {
    ServiceFixture::SetUp();
    start([](ServiceOptions& o) { o.max_content_length = CAP; });
    ready_headset();
    make_target(0);
  }
  // A multipart body of exactly `size` bytes whose map part holds a real archive.
  std::string body_of_size(size_t size) {
    const std::string head = "--XX\r\nContent-Disposition: form-data; name=\"pad\"\r\n\r\n";
    const std::string map_part =
        "\r\n--XX\r\nContent-Disposition: form-data; name=\"map\"; "
        "filename=\"capped.zip\"\r\nContent-Type: application/zip\r\n\r\n" +
        song_zip() + "\r\n--XX--\r\n";
    return head + std::string(size - head.size() - map_part.size(), 'p') + map_part;
  }
  std::string send(const std::string& body, bool chunked) {
    RawConnection c(port_);
    std::string req = "POST /api/push HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                      "\r\nContent-Type: multipart/form-data; boundary=XX\r\nConnection: close\r\n";
    if (chunked) {
      req += "Transfer-Encoding: chunked\r\n\r\n";
      for (size_t at = 0; at < body.size(); at += 4096) {
        std::string piece = body.substr(at, 4096);
        char len[16];
        snprintf(len, sizeof len, "%zx\r\n", piece.size());
        req += len + piece + "\r\n";
      }
      req += "0\r\n\r\n";
    } else {
      req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    c.send(req);
    std::string reply = c.read_all();
    return reply.substr(0, reply.find("\r\n"));
  }
};

TEST_F(PushCap, BodyAtTheCapIsReadAndOneByteMoreIsRefused) {
  EXPECT_EQ(send(body_of_size(CAP), false), "HTTP/1.1 200 OK");
  EXPECT_EQ(send(body_of_size(CAP + 1), false), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(send(body_of_size(CAP), true), "HTTP/1.1 200 OK");
  // A chunked body declares no length: it is refused once its content passes the cap.
  EXPECT_EQ(send(body_of_size(2 * CAP), true), "HTTP/1.1 413 Payload Too Large");
  std::vector<std::string> twice = INSTALL;
  twice.insert(twice.end(), INSTALL.begin(), INSTALL.end());
  EXPECT_EQ(kinds_run(), twice);
  expect_no_work_folders();
}

}  // namespace
}  // namespace vxp::testing
