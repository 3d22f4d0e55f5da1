// POST /api/push through the real adb client onto a fake headset: both archive layouts,
// names that need quoting, replacement, and the ways a copy or the final move fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "files_on_disk.h"
#include "headset/staging_owner.h"
#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string staging_path(const std::string& mods = SONGCORE) {
  return mods + "/.vexmoor-push-" + staging_owner();
}

// The files an archive holds below `prefix` (the map folder), relative to it.
Files files_below(const Files& archive, const std::string& prefix) {
  Files out;
  for (const auto& [name, content] : archive) {
    if (name.back() == '/' || name.rfind(prefix, 0) != 0) continue;
    out[name.substr(prefix.size())] = content;
  }
  return out;
}

std::vector<std::string> staging_folders(const Session& s, const std::string& mods) {
  std::vector<std::string> names;
  const fs::path dir = s.headset->host(mods);
  if (!fs::is_directory(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(".vexmoor-push-", 0) == 0) names.push_back(n);
  }
  return names;
}

// A small map whose song is large enough to need several DATA chunks.
Files small_map(const std::string& marker) {
  return {{"Info.dat", R"({"_songName":")" + marker + R"("})"},
          {"cover.jpg", noise(1000, 7)},
          {"song.egg", noise(300'000, 8)}};
}

HeadsetOptions shell(bool v2, std::vector<std::string> extra = {}) {
  HeadsetOptions o;
  o.shell_v2 = v2;
  o.extra = std::move(extra);
  return o;
}

std::string shell_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "shell_v2" : "no_shell_v2";
}

class InstallByShell : public ::testing::TestWithParam<bool> {};

TEST_P(InstallByShell, InstallsEitherLayoutByteForByteUnderNamesThatNeedQuoting) {
  Session s(shell(GetParam()));
  Files nested = typical_map(200'000, 3);
  nested["Lightshows/extra one.dat"] = "light";
  nested["empty.dat"] = "";
  struct Case {
    const char* what;
    std::string mods;  // the target's parent; the target is its CustomLevels
    std::string upload_name;
    Files archive;
    std::string map_prefix;  // where the map folder lies inside the archive
    std::string name;
  } cases[] = {
      {"root layout, apostrophe", SONGCORE, "It's Over.zip", typical_map(), "", "It's Over"},
      {"folder layout, accented letters", SONGCORE, "download (1).zip",
       in_folder("Café Déjà Vu", small_map("cafe")), "Café Déjà Vu/", "Café Déjà Vu"},
      {"root layout, spaces and shell characters", SONGCORE, "  two  spaces & $(x) ;.ZIP",
       small_map("spaces"), "", "two  spaces & (x) ;"},
      {"folder layout, subfolders and an empty file", SONGCORE, "x.zip",
       in_folder("Ünïcødé 曲", nested), "Ünïcødé 曲/", "Ünïcødé 曲"},
      {"SongLoader only", SONGLOADER, "Plain.zip", small_map("loader"), "", "Plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(s.headset->sdcard() / "ModData");
    s.make_headset_dir(c.mods + "/CustomLevels");
    const Reply r = s.service.push(c.upload_name, make_zip(c.archive));
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body, (json{{"ok", true}, {"folder", c.name}, {"name", c.name}}));
    EXPECT_EQ(tree(s.headset->host(c.mods + "/CustomLevels/" + c.name)),
              files_below(c.archive, c.map_prefix));
    EXPECT_EQ(staging_folders(s, c.mods), std::vector<std::string>{});
    EXPECT_EQ(s.leftover_work_folders(), std::vector<std::string>{});
  }
}

TEST_P(InstallByShell, InstallingUnderAnExistingNameReplacesTheWholeFolder) {
  Session s(shell(GetParam()));
  s.make_headset_dir(CUSTOM_LEVELS);
  // Two versions of one song.
  const Files first{{"Info.dat", R"({"_songName":"S","v":1})"},
                    {"first only.dat", "gone later"},
                    {"shared.dat", "old"}};
  const Files second{
      {"Info.dat", R"({"_songName":"S","v":2})"}, {"shared.dat", "new"}, {"sub/deeper.dat", "d"}};
  for (const Files* archive : {&first, &second}) {
    const Reply r = s.service.push("Same Song.zip", make_zip(*archive));
    ASSERT_EQ(r.status, 200) << r.body.dump();
  }
  EXPECT_EQ(tree(s.headset->host(CUSTOM_LEVELS)), files_below(in_folder("Same Song", second), ""));
  EXPECT_EQ(staging_folders(s, SONGCORE), std::vector<std::string>{});
}

// The reply for a failed copy: the error shown names no folder; its details are adb's own
// line, naming the map's file by its place in the map, never by the host's temporary folder.
void expect_copy_error(const Session& s, const json& body, const std::string& error,
                       const std::string& tail) {
  EXPECT_EQ(body.value("error", ""), error) << body;
  const std::string details = body.value("details", "");
  EXPECT_EQ(details,
            "adb: error: failed to copy 'song.egg' to '" + staging_path() + "/song.egg': " + tail);
  EXPECT_EQ(details.find(s.work.string()), std::string::npos) << details;
  EXPECT_EQ(details.find("vxpush-"), std::string::npos) << details;
}

// The copy fails part-way: the installed map of that name is untouched, the page sees adb's
// own error line, and the staging folder is gone.
TEST_P(InstallByShell, FailedCopyKeepsTheInstalledMapAndShowsAdbsError) {
  struct Case {
    const char* what;
    std::vector<std::string> fault;
    std::string error, error_tail;
  } cases[] = {
      {"the headset refuses the file",
       {"--refuse", "*/song.egg"},
       "Permission denied",
       "remote couldn't create file: Permission denied"},
      // The headset's df promised room that was not there.
      {"the storage is full",
       {"--storage", "100000", "--df-free", "10000000"},
       "No space left on device",
       "remote write failed: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(shell(GetParam(), c.fault));
    const Files old{{"Info.dat", "the installed one"}, {"old.dat", "old"}};
    for (const auto& [name, content] : old) {
      const fs::path p = s.headset->host(CUSTOM_LEVELS + "/Song/" + name);
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << content;
    }
    const Reply r = s.service.push("Song.zip", make_zip(small_map("new")));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body["error_code"], "push_failed");
    expect_copy_error(s, r.body, c.error, c.error_tail);
    EXPECT_EQ(tree(s.headset->host(CUSTOM_LEVELS + "/Song")), old);
    EXPECT_EQ(staging_folders(s, SONGCORE), std::vector<std::string>{});
    EXPECT_EQ(s.leftover_work_folders(), std::vector<std::string>{});
  }
}

// The cable drops in the middle of the copy. The staging folder cannot be removed while the
// headset is away; once adb has reconnected, the next install clears it and succeeds.
TEST_P(InstallByShell, ConnectionDroppedMidCopyThenTheNextInstallSucceeds) {
  Session s(shell(GetParam(), {"--drop-after", "100000"}));
  s.make_headset_dir(CUSTOM_LEVELS);
  const Reply r = s.service.push("Song.zip", make_zip(small_map("cut")));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body["error_code"], "headset_lost");
  expect_copy_error(s, r.body,
                    "The headset disconnected during the copy: reconnect it and press Try again",
                    "couldn't read from device");
  EXPECT_FALSE(fs::exists(s.headset->host(CUSTOM_LEVELS + "/Song")));

  ASSERT_TRUE(s.adb.wait_for_state(s.headset->serial(), "device", std::chrono::seconds(15)));
  const Files again = small_map("again");
  const Reply r2 = s.service.push("Song.zip", make_zip(again));
  ASSERT_EQ(r2.status, 200) << r2.body.dump();
  EXPECT_EQ(tree(s.headset->host(CUSTOM_LEVELS + "/Song")), again);
  EXPECT_EQ(staging_folders(s, SONGCORE), std::vector<std::string>{});
}

// The custom-levels folder is read-only: the copy arrives, the final move fails. The shell's
// message reaches the page (on standard output without shell_v2) and the copy stays staged.
TEST_P(InstallByShell, FailedMoveShowsTheShellsErrorAndKeepsTheStagedCopy) {
  struct Case {
    const char* what;
    std::string name;
    bool installed_before;
    std::string error_head;
  } cases[] = {
      {"nothing to replace", "Song", false, "mv: "},
      // The installed map cannot even be put aside: it stays where it was, whole.
      {"an installed map to replace", "Song", true, "mv: cannot "},
      // The shell's error names the path, and the path holds "ok": still a failure.
      {"a name holding ok", "Book of Days", false, "mv: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(shell(GetParam(), {"--readonly", CUSTOM_LEVELS}));
    s.make_headset_dir(CUSTOM_LEVELS);
    const Files old{{"Info.dat", "the installed one"}};
    const std::string final_dir = CUSTOM_LEVELS + "/" + c.name;
    if (c.installed_before) {
      fs::create_directories(s.headset->host(final_dir));
      std::ofstream(s.headset->host(final_dir + "/Info.dat")) << old.at("Info.dat");
    }
    const Files map = small_map("staged");
    const Reply r = s.service.push(c.name + ".zip", make_zip(map));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body["error_code"], "push_failed");
    EXPECT_EQ(r.body.value("error", ""), "Read-only file system") << r.body;
    const std::string details = r.body.value("details", "");
    EXPECT_EQ(details.rfind(c.error_head, 0), 0u) << details;
    EXPECT_NE(details.find("Read-only file system"), std::string::npos) << details;
    EXPECT_EQ(tree(s.headset->host(final_dir)), c.installed_before ? old : Files{});
    EXPECT_EQ(tree(s.headset->host(staging_path())), map);
    EXPECT_EQ(s.leftover_work_folders(), std::vector<std::string>{});
  }
}

// The old map is large and its removal outlasts the command limit (a slow card). It is put
// aside by a rename and removed only after the new one is in place, so the install succeeds
// whole; the old copy's remains go to a hidden folder beside the staging folder.
TEST(InstallReplacing, AMapWhoseRemovalOutlastsTheLimitLeavesTheNewOneWhole) {
  // The old map's removal never ends on this headset, so it outlasts the command limit however
  // fast or loaded the machine is; every other command has the whole limit.
  Session s(HeadsetOptions{.extra = {"--hold-aside-removal"}});
  s.make_headset_dir(CUSTOM_LEVELS);
  const fs::path old_dir = s.headset->host(CUSTOM_LEVELS + "/Big");
  fs::create_directories(old_dir);
  std::ofstream(old_dir / "Info.dat") << "the old one";
  PushService quick(s.dir() / "base", s.work,
                    [](ServiceOptions& o) { o.adb_timeout = std::chrono::seconds(3); });
  const Files map = small_map("new");
  const Reply r = quick.push("Big.zip", make_zip(map));
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_TRUE(fs::exists(s.headset->sdcard() / ".removal-held")) << "the removal was reached";
  EXPECT_EQ(tree(s.headset->host(CUSTOM_LEVELS + "/Big")), map);
  for (const std::string& n : staging_folders(s, SONGCORE)) {
    EXPECT_NE(n.find("-aside-"), std::string::npos) << "only the old map's remains stay: " << n;
  }
}

// A copy of the program that ended mid-install (a cut link, then a restart) left its staging
// folder; an install an hour later removes it, and leaves a fresh one that may be in use.
TEST_P(InstallByShell, StagingFoldersOfEndedCopiesAreRemovedOnceStale) {
  Session s(shell(GetParam()));
  s.make_headset_dir(CUSTOM_LEVELS);
  const fs::path stale = s.headset->host(SONGCORE + "/.vexmoor-push-1");
  const fs::path fresh = s.headset->host(SONGCORE + "/.vexmoor-push-2");
  for (const fs::path& dir : {stale, fresh}) {
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "song.egg") << "3 MB, say";
  }
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
  const Reply r = s.service.push("Song.zip", make_zip(small_map("after restart")));
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(staging_folders(s, SONGCORE), std::vector<std::string>{".vexmoor-push-2"});
}

INSTANTIATE_TEST_SUITE_P(Profiles, InstallByShell, ::testing::Bool(), shell_name);

// Refusals decided before anything is written, whatever the headset's shell.
TEST(InstallRefused, HeadsetNotReadyOrGoneSinceTheStatus) {
  enum class Then { nothing, unplug, lose_link };
  struct Case {
    const char* what;
    std::optional<HeadsetOptions> headset;
    bool mods_folder;
    Then then;
    const char* code;
  } cases[] = {
      {"no headset", std::nullopt, false, Then::nothing, "none"},
      {"unauthorized", HeadsetOptions{"unauthorized", true, "Quest 3", {}}, false, Then::nothing,
       "unauthorized"},
      {"offline", HeadsetOptions{"offline", true, "Quest 3", {}}, false, Then::nothing, "offline"},
      {"no mods folder", HeadsetOptions{}, false, Then::nothing, "no_mods"},
      {"unplugged after the status", HeadsetOptions{}, true, Then::unplug, "none"},
      {"link lost after the status", HeadsetOptions{}, true, Then::lose_link, "offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(c.headset);
    if (c.mods_folder) {
      s.make_headset_dir(CUSTOM_LEVELS);
      ASSERT_EQ(s.service.status().body["state"], "ok");
    }
    if (c.then == Then::unplug) s.headset->unplug(s.adb);
    if (c.then == Then::lose_link) {
      s.headset->kill();
      ASSERT_TRUE(s.adb.wait_for_state(s.headset->serial(), "offline"));
    }
    const Reply r = s.service.push("Song.zip", make_zip(small_map("refused")));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, (json{{"error_code", c.code}}));
    EXPECT_EQ(s.leftover_work_folders(), std::vector<std::string>{});
    if (s.headset) {
      EXPECT_FALSE(fs::exists(s.headset->host(CUSTOM_LEVELS + "/Song")));
    }
  }
}

}  // namespace
}  // namespace vxp::e2e
