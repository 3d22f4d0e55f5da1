// Backups through the real adb client and a fake headset: a library backed up, partly lost and
// restored to exactly what it was; a link cut mid-backup; a cancel; a zip from elsewhere whose
// member names climb out; and the routes' refusal of names that are not plain backup files.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "files_on_disk.h"
#include "headset/install.h"
#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drives backup and restore through the service's HTTP routes against a fake headset whose folders
// lie on the host, and compares the files there before and after. The Backups fixture writes maps
// and playlists straight into those folders, and library() reads them back as a map from path to
// bytes, so one equality covers names, contents and extra files. Derived fixtures start the
// headset with an option that drops, cuts or holds a transfer partway. Other tests write their own
// zip into the backups folder and restore it, which lets them choose member names or leave a file
// out.
std::string folder_name(int i) {
  return "Map " + std::to_string(i) + " (Song " + std::to_string(i) + " - Mapper)";
}

std::string playlist_file(int i) {
  return json{{"playlistTitle", "List " + std::to_string(i)},
              {"playlistAuthor", "Someone"},
              {"songs", json::array()}}
      .dump(2);
}

// Waits for `done` with a limit; fails the test with `what` when it never comes.
template <typename F>
void wait_for(F done, const std::string& what) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    // A fatal assertion returns from this function only: the failure is recorded, but the calling
    // test goes on to its next line.
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "never happened: " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class Backups : public ::testing::Test {
 protected:
  // The lambda reads dir_ through backups_dir(), and the callback it sets appends to opened, so
  // both members have to exist before s is built.
  explicit Backups(HeadsetOptions options = {})
      : s(options, [this](ServiceOptions& o) {
          o.backups_dir = backups_dir();
          o.open_folder = [this](const fs::path& f) { opened.push_back(f); };
        }) {}
  void SetUp() override { s.make_headset_dir(CUSTOM_LEVELS); }

  fs::path backups_dir() const { return dir_.path() / "Backups"; }
  fs::path levels() const { return s.headset->host(CUSTOM_LEVELS); }
  fs::path playlists() const { return s.headset->host(PLAYLISTS); }

  void place_library(int maps, int lists) {
    for (int i = 0; i < maps; ++i) {
      for (const auto& [name, content] : generated_map(i)) {
        write(levels() / folder_name(i) / name, content);
      }
    }
    for (int i = 0; i < lists; ++i) {
      write(playlists() / ("List " + std::to_string(i) + ".bplist"), playlist_file(i));
    }
  }
  // Every file of the custom-levels and playlist folders, by path: its bytes.
  Files library() const {
    // The prefixes keep the two folders apart in one map, as in "levels/Map 2 (Song 2 -
    // Mapper)/Info.dat".
    Files all;
    for (const auto& [p, c] : tree(levels())) all["levels/" + p] = c;
    for (const auto& [p, c] : tree(playlists())) all["playlists/" + p] = c;
    return all;
  }
  std::vector<std::string> backup_files() const {
    std::vector<std::string> out;
    // directory_iterator throws on a missing folder, so a folder not made yet counts as holding no
    // backups. The order of the names is unspecified; the tests compare with one name or none.
    if (!fs::exists(backups_dir())) return out;
    for (const auto& e : fs::directory_iterator(backups_dir())) out.push_back(e.path().filename());
    return out;
  }
  Reply backup() const { return s.service.post("/api/backups"); }
  Reply progress() const { return s.service.request("GET", "/api/backups/progress"); }

  TempFolder dir_{"vxp-backups-", SHORT_TMP};  // before the session, which uses it
  // Declared before s so that it outlives the session, whose callback holds a reference to it
  // through the fixture.
  std::vector<fs::path> opened;
  Session s;
};

TEST_F(Backups, ALibraryPartlyLostIsRestoredExactlyWithNothingInstalledTwice) {
  place_library(50, 3);
  const Files before = library();

  const Reply made = backup();
  ASSERT_EQ(made.status, 200) << made.raw;
  EXPECT_EQ(made.body["ok"], true);
  EXPECT_EQ(made.body["maps"], 50);
  EXPECT_EQ(made.body["playlists"], 3);
  const std::string file = made.body["file"];
  // rfind with position 0 can match only at the start, so this checks that the name begins with
  // the device's name.
  EXPECT_EQ(file.rfind("Quest 3 ", 0), 0u) << file;
  ASSERT_EQ(backup_files(), std::vector<std::string>{file});  // no temporary file beside it
  EXPECT_EQ(made.body["bytes"], fs::file_size(backups_dir() / file));
  EXPECT_EQ(progress().body["phase"], "idle");

  const Reply listed = s.service.request("GET", "/api/backups");
  ASSERT_EQ(listed.status, 200) << listed.raw;
  ASSERT_EQ(listed.body["backups"].size(), 1u);
  EXPECT_EQ(listed.body["backups"][0]["file"], file);
  EXPECT_EQ(listed.body["backups"][0]["device"], "Quest 3");
  EXPECT_EQ(listed.body["backups"][0]["maps"], 50);

  // Twenty maps and a playlist are lost.
  for (int i = 0; i < 50; i += 5) fs::remove_all(levels() / folder_name(i));
  // The loop above removes maps 0, 5, ... 45 and this one 1, 6, ... 46: ten each, which gives the
  // 20 installed and 30 already installed expected below.
  for (int i = 1; i < 50; i += 5) fs::remove_all(levels() / folder_name(i));
  fs::remove(playlists() / "List 1.bplist");
  // Makes sure something was really lost; otherwise the equality after the restore would hold even
  // if the restore did nothing.
  ASSERT_NE(library(), before);

  const Reply restored = s.service.post("/api/backups/" + url_encode(file) + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.raw;
  ASSERT_EQ(restored.body["maps"].size(), 50u);
  std::map<std::string, int> outcomes;
  for (const auto& m : restored.body["maps"]) {
    ++outcomes[m["outcome"].get<std::string>()];
    EXPECT_EQ(m["name"], m["folder"]) << m.dump();  // each under its own name
  }
  EXPECT_EQ(outcomes["installed"], 20);
  EXPECT_EQ(outcomes["already_installed"], 30);
  EXPECT_EQ(restored.body["playlists"], json::array({"List 1.bplist"}));
  EXPECT_EQ(library(), before);  // names and bytes, and no copy of any map under another name

  // A second restore finds everything there.
  const Reply again = s.service.post("/api/backups/" + url_encode(file) + "/restore");
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["installed"], 0);
  EXPECT_EQ(again.body["playlists"], json::array());
  EXPECT_EQ(library(), before);

  const Reply removed = s.service.request("DELETE", "/api/backups/" + url_encode(file));
  ASSERT_EQ(removed.status, 200) << removed.raw;
  EXPECT_TRUE(backup_files().empty());
}

TEST_F(Backups, OnlyPlainBackupNamesOfTheFolderAreReadOrRemoved) {
  fs::create_directories(backups_dir());
  write(dir_.path() / "outside.zip", make_zip({{"maps/a/Info.dat", "{}"}}));
  write(backups_dir() / "notes.txt", "keep");
  // These names are already percent-encoded and are sent as they stand: %2F is a slash, %5C a
  // backslash and %2E a dot. The first decodes to "../outside.zip", a real zip one level above the
  // backups folder, so a route that followed it would find something to read or delete.
  for (const std::string name : {"..%2Foutside.zip", "notes.txt", "missing.zip", ".hidden.zip",
                                 "%2E%2E", "a%5C..%5Coutside.zip"}) {
    EXPECT_EQ(s.service.request("DELETE", "/api/backups/" + name).status, 404) << name;
    const Reply r = s.service.post("/api/backups/" + name + "/restore");
    EXPECT_NE(r.status, 200) << name;
  }
  EXPECT_TRUE(fs::exists(dir_.path() / "outside.zip"));
  EXPECT_TRUE(fs::exists(backups_dir() / "notes.txt"));

  // "Open folder" opens the backups folder, whatever the request says.
  ASSERT_EQ(s.service.post("/api/backups/open?folder=%2Ftmp").status, 200);
  EXPECT_EQ(opened, std::vector<fs::path>{backups_dir()});
}

TEST_F(Backups, AZipFromElsewhereWithHostileNamesRestoresOnlyInsideTheFolders) {
  fs::create_directories(backups_dir());
  Files members;
  for (const auto& [name, content] : generated_map(2)) members["maps/Good/" + name] = content;
  for (const auto& [name, content] : generated_map(4)) {
    // Two of the four ".." cancel "Climber" and "maps"; the other two climb above the folder the
    // name starts from.
    members["maps/Climber/../../../../escaped/" + name] = content;
  }
  members["maps/../../Info.dat"] = "{}";
  members["maps/..//Info.dat"] = "{}";
  members["playlists/../../../outside.bplist"] = playlist_file(9);
  // This name stays inside the playlists folder, but it begins with a dot and is expected to be
  // left out as well. "Fine.bplist" and the map "Good" show that the ordinary members still go in.
  members["playlists/.hidden.bplist"] = playlist_file(8);
  members["playlists/Fine.bplist"] = playlist_file(7);
  write(backups_dir() / "foreign.zip", make_zip(members));

  const Reply r = s.service.post("/api/backups/foreign.zip/restore");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["playlists"], json::array({"Fine.bplist"}));
  // Nothing landed outside the two folders on the headset, nor beside the backups on the host.
  for (const auto& e : fs::recursive_directory_iterator(s.headset->sdcard())) {
    if (!e.is_regular_file()) continue;
    const std::string p = e.path().string();
    // The slash at the end of the prefix matters: without it, a sibling folder whose name merely
    // starts with the same text would pass.
    EXPECT_TRUE(p.rfind(levels().string() + "/", 0) == 0 ||
                p.rfind(playlists().string() + "/", 0) == 0)
        << p;
  }
  EXPECT_TRUE(fs::exists(levels() / "Good" / "Info.dat"));
  EXPECT_FALSE(fs::exists(playlists() / ".hidden.bplist"));
  EXPECT_EQ(backup_files(), std::vector<std::string>{"foreign.zip"});
  EXPECT_FALSE(fs::exists(dir_.path() / "escaped"));
}

TEST_F(Backups, TheGamesSaveDataIsBackedUpAndPutBackOnlyWhenAsked) {
  place_library(2, 0);
  const fs::path game = s.headset->host("/sdcard/Android/data/com.beatgames.beatsaber/files");
  std::string player(70000, '\0');
  // Since 7 is odd, each run of 256 bytes holds every byte value once (index 37 gives 259, stored
  // as 3). Zeros, line ends and bytes above 127 all occur, so a copy that treats the file as text
  // or stops at a zero would differ.
  for (size_t i = 0; i < player.size(); ++i) player[i] = static_cast<char>(i * 7);
  write(game / "PlayerData.dat", player);
  write(game / "AvatarData.dat", "avatar");
  write(game / "other.dat", "the game's own");  // no save file: neither kept nor written
  const Reply made = backup();
  ASSERT_EQ(made.status, 200) << made.raw;
  const std::string file = made.body["file"];
  const Reply listed = s.service.request("GET", "/api/backups");
  // JSON arrays compare in order, so this also fixes the order of the names: PlayerData.dat first,
  // which is not alphabetical.
  EXPECT_EQ(listed.body["backups"][0]["save_data"],
            json::array({"PlayerData.dat", "AvatarData.dat"}))
      << listed.raw;

  // Later the game saved again, and lost its avatar.
  write(game / "PlayerData.dat", "newer progress");
  fs::remove(game / "AvatarData.dat");
  // Gives the restore without save data one map to install, so its empty save_data list does not
  // come from a restore that had nothing to do.
  fs::remove_all(levels() / folder_name(1));
  const Files later = tree(game);
  const std::string restore = "/api/backups/" + url_encode(file) + "/restore";
  const Reply unasked = s.service.post(restore);
  ASSERT_EQ(unasked.status, 200) << unasked.raw;
  EXPECT_EQ(unasked.body["installed"], 1);
  EXPECT_EQ(unasked.body["save_data"], json::array());
  EXPECT_EQ(tree(game), later);  // never written unasked

  // A string where a boolean belongs is refused as a whole, and the game's folder stays as it was.
  const Reply bad = s.service.post_json(restore, {{"save_data", "yes"}});
  EXPECT_EQ(bad.status, 400) << bad.raw;
  EXPECT_EQ(bad.body["error_code"], "bad_request");
  EXPECT_EQ(tree(game), later);

  const Reply asked = s.service.post_json(restore, {{"save_data", true}});
  ASSERT_EQ(asked.status, 200) << asked.raw;
  EXPECT_EQ(asked.body["save_data"], json::array({"PlayerData.dat", "AvatarData.dat"}));
  // The backup's bytes, nothing else changed, no staging file left, no settings.cfg made.
  EXPECT_EQ(tree(game), (Files{{"PlayerData.dat", player},
                               {"AvatarData.dat", "avatar"},
                               {"other.dat", "the game's own"}}));
}

TEST_F(Backups, AMapThatCannotBeInstalledIsItsOwnFailureAndTheOthersGoIn) {
  fs::create_directories(backups_dir());
  Files members;
  for (int i : {3, 4, 5}) {
    for (const auto& [name, content] : generated_map(i)) {
      members["maps/" + folder_name(i) + "/" + name] = content;
    }
  }
  // The middle map's Info.dat names a song file the backup lacks.
  ASSERT_EQ(members.erase("maps/" + folder_name(4) + "/song.egg"), 1u);
  write(backups_dir() / "partly.zip", make_zip(members));

  const Reply r = s.service.post("/api/backups/partly.zip/restore");
  // The request succeeds although one map fails: failures are reported per map, in the order 3, 4,
  // 5, and summed up in "failed".
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_EQ(r.body["maps"].size(), 3u) << r.raw;
  EXPECT_EQ(r.body["maps"][0]["outcome"], "installed") << r.raw;
  EXPECT_EQ(r.body["maps"][1]["outcome"], "failed") << r.raw;
  EXPECT_EQ(r.body["maps"][1]["error_code"], "bad_map") << r.raw;
  EXPECT_EQ(r.body["maps"][2]["outcome"], "installed") << r.raw;
  EXPECT_EQ(r.body["installed"], 2);
  EXPECT_EQ(r.body["failed"], 1);
  Files want;
  for (int i : {3, 5}) {
    for (const auto& [name, content] : generated_map(i))
      want[folder_name(i) + "/" + name] = content;
  }
  EXPECT_EQ(tree(levels()), want);  // no half map, no staging folder inside
  // Looks beside the levels folder too, because tree(levels()) cannot see a staging folder left
  // there.
  for (const auto& e : fs::directory_iterator(levels().parent_path())) {
    EXPECT_EQ(e.path().filename().string().find(".vexmoor-push"), std::string::npos) << e.path();
  }
}

class RestoreDropped : public Backups {
 protected:
  RestoreDropped()
      : Backups(HeadsetOptions{"ready", true, "Quest 3", {"--drop-after", "100000"}}) {}
};

// The cable drops during the second map's copy: the first stays installed, the second leaves
// nothing behind, and the third is not tried against a headset that is gone.
TEST_F(RestoreDropped, AHeadsetLostMidCopyKeepsWhatWentInAndTriesNoMore) {
  fs::create_directories(backups_dir());
  Files members;
  for (int i : {3, 5, 7}) {
    Files map = generated_map(i);
    // This file alone is three times the 100000 given to --drop-after, so the drop comes before
    // the second map is complete. The first map has to stay small enough to get through before it.
    if (i == 5) map["big.bin"] = noise(300000, 5);
    for (const auto& [name, content] : map)
      members["maps/" + folder_name(i) + "/" + name] = content;
  }
  write(backups_dir() / "three.zip", make_zip(members));

  const Reply r = s.service.post("/api/backups/three.zip/restore");
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_EQ(r.body["maps"].size(), 3u) << r.raw;
  EXPECT_EQ(r.body["maps"][0]["outcome"], "installed") << r.raw;
  // These are positions in the reply, not map numbers: 1 is map 5, whose copy was cut, and 2 is
  // map 7, which was never started. Both carry the same error code, and the two error texts
  // checked below tell them apart.
  for (int i : {1, 2}) {
    EXPECT_EQ(r.body["maps"][i]["outcome"], "failed") << r.raw;
    EXPECT_EQ(r.body["maps"][i]["error_code"], "headset_lost") << r.raw;
  }
  EXPECT_EQ(r.body["maps"][1]["error"], HEADSET_LOST_DURING_COPY) << r.raw;
  EXPECT_EQ(r.body["maps"][2]["error"].get<std::string>().rfind("Not copied:", 0), 0u) << r.raw;
  Files want;
  for (const auto& [name, content] : generated_map(3)) want[folder_name(3) + "/" + name] = content;
  EXPECT_EQ(tree(levels()), want);
}

class BackupCut : public Backups {
 protected:
  // The library has to be larger than this figure for the cut to fall inside the stream. The
  // cancel test below places the same 20 maps and one playlist and checks that they exceed 40000
  // bytes.
  BackupCut() : Backups(HeadsetOptions{"ready", true, "Quest 3", {"--cut-exec-after", "40000"}}) {}
};

TEST_F(BackupCut, ALinkCutMidBackupIsAClearErrorAndLeavesNoFile) {
  place_library(20, 1);
  const Reply r = backup();
  EXPECT_EQ(r.status, 502) << r.raw;
  EXPECT_EQ(r.body["error_code"], "backup_failed") << r.raw;
  // value() falls back to an empty string when the reply has no "error", so the check fails with
  // the raw reply printed instead of throwing.
  EXPECT_NE(r.body.value("error", "").find("broke off"), std::string::npos) << r.raw;
  EXPECT_TRUE(backup_files().empty());
  EXPECT_EQ(progress().body["phase"], "idle");
}

class BackupHeld : public Backups {
 protected:
  BackupHeld()
      : Backups(HeadsetOptions{"ready", true, "Quest 3", {"--hold-exec-after", "40000"}}) {}
};

TEST_F(BackupHeld, ACancelStopsTheBackupAndRemovesTheFile) {
  place_library(20, 1);
  // The backup request returns only when the backup has ended, so it runs on its own thread while
  // this one asks for progress and cancels.
  auto pending = std::async(std::launch::async, [this] { return backup(); });
  // Waits for the marker file that shows the stream is held. From then on the backup is under way
  // and cannot finish, so the progress and cancel requests cannot come too early or too late.
  wait_for([&] { return fs::exists(s.headset->sdcard() / ".exec-held"); },
           "the headset holding the stream");
  const Reply during = progress();
  EXPECT_EQ(during.body["phase"], "backing_up") << during.raw;
  EXPECT_EQ(during.body["maps_total"], 20);
  EXPECT_GT(during.body["total_bytes"].get<uint64_t>(), 40000u);

  const Reply cancel = s.service.post("/api/backups/cancel");
  ASSERT_EQ(cancel.status, 200) << cancel.raw;
  EXPECT_EQ(cancel.body["cancelled"], true);
  // The two requests get separate answers: the cancel itself succeeds with 200, while the backup
  // it stopped ends with 409.
  const Reply r = pending.get();
  EXPECT_EQ(r.status, 409) << r.raw;
  EXPECT_EQ(r.body["error_code"], "cancelled") << r.raw;
  EXPECT_TRUE(backup_files().empty());
  EXPECT_EQ(progress().body["phase"], "idle");
  // With no backup running, a cancel is still answered, and says that it cancelled nothing.
  EXPECT_EQ(s.service.post("/api/backups/cancel").body["cancelled"], false);
}

}  // namespace
}  // namespace vxp::e2e
