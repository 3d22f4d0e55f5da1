// Maps that a move put aside are never lost: a move cut off between its two renames, and the
// aside folders of other copies of the program, met by listings and later installs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "child.h"
#include "files_on_disk.h"
#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

Files map_of(const std::string& title) {
  return {{"Info.dat", R"({"_songName":")" + title + R"("})"}, {"song.egg", title + " song"}};
}

// The aside folders beside the custom-levels folder.
std::vector<std::string> asides(const Session& s) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.headset->host(SONGCORE))) {
    const std::string n = e.path().filename().string();
    if (n.find("-aside-") != std::string::npos) names.push_back(n);
  }
  return names;
}

// The map of `folder` in a listing, or null.
json map_in(const Reply& r, const std::string& folder) {
  for (const auto& m : r.body["maps"]) {
    if (m["folder"] == folder) return m;
  }
  return nullptr;
}

bool listed(const Reply& r, const std::string& folder) {
  return !map_in(r, folder).is_null();
}

// Waits until the fake headset holds the move of `pushing` between its two renames.
::testing::AssertionResult reached_held_move(const Session& s, std::future<Reply>& pushing) {
  const fs::path held = s.headset->sdcard() / ".move-held";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(held)) {
    if (pushing.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
      return ::testing::AssertionFailure() << "the install ended first: " << pushing.get().raw;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      return ::testing::AssertionFailure() << "the move never reached its second rename";
    }
  }
  return ::testing::AssertionSuccess();
}

// The headset goes away while the move holds the old map aside and the new one is not yet in
// place. Once it is back, the old map is listed where it was, whole, and stays so.
TEST(Moves, AMoveCutBetweenItsRenamesLeavesTheOldMapWhole) {
  Session s(HeadsetOptions{.extra = {"--hold-staging-move"}});
  s.make_headset_dir(CUSTOM_LEVELS);
  const fs::path levels = s.headset->host(CUSTOM_LEVELS);
  // Unreadable, so the install replaces it.
  const Files old = {{"Info.dat", "not json"}, {"song.egg", "the old song"}};
  for (const auto& [name, content] : old) write(levels / "Song" / name, content);

  auto pushing = std::async(std::launch::async,
                            [&] { return s.service.push("Song.zip", make_zip(map_of("new"))); });
  ASSERT_TRUE(reached_held_move(s, pushing));
  const fs::path held = s.headset->sdcard() / ".move-held";
  EXPECT_FALSE(fs::exists(levels / "Song")) << "the old map should stand aside now";
  // A listing meanwhile still lists the map (the catalog knows the move under way).
  const Reply during = s.service.request("GET", "/api/maps");
  ASSERT_EQ(during.status, 200) << during.raw;
  EXPECT_TRUE(listed(during, "Song")) << during.raw;
  s.headset->unplug(s.adb);
  const Reply cut = pushing.get();
  EXPECT_EQ(cut.status, 500) << cut.raw;
  EXPECT_EQ(cut.body["error_code"], "push_failed");
  ASSERT_EQ(asides(s).size(), 1u);

  // Plugged in again (a fake without the held move, on the same storage).
  fs::remove(held);
  s.headset.emplace(s.dir(), HeadsetOptions{});
  s.headset->attach(s.adb);
  // The first status that finds it ready puts the map back.
  EXPECT_EQ(s.service.status().body["state"], "ok");
  EXPECT_EQ(tree(levels / "Song"), old);
  const Reply r = s.service.request("GET", "/api/maps");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(listed(r, "Song")) << r.raw;
  EXPECT_EQ(tree(levels / "Song"), old);
  EXPECT_EQ(asides(s), std::vector<std::string>{}) << "the emptied aside folder stays behind";

  // A later install of another map, with its sweep, leaves it as it is.
  ASSERT_EQ(s.service.push("Other.zip", make_zip(map_of("other"))).status, 200);
  EXPECT_EQ(tree(levels / "Song"), old);
}

// Another copy of the program (a process of its own, as a pushserver beside the app would be)
// replaces a map, and its move is held between the renames: the old map stands aside, its
// folder missing. Listings of this copy meanwhile, the first and one from what it remembers,
// still list the map, read from where it stands.
TEST(Moves, AListingWhileAnotherCopyMovesAMapStillListsIt) {
  Session s(HeadsetOptions{.extra = {"--hold-staging-move"}});
  s.make_headset_dir(CUSTOM_LEVELS);
  const fs::path levels = s.headset->host(CUSTOM_LEVELS);
  // Two versions of one song (the same title): the new one replaces the old.
  const auto version = [](int bpm) {
    return Files{
        {"Info.dat", R"({"_songName":"Song","_beatsPerMinute":)" + std::to_string(bpm) + "}"},
        {"song.egg", "song at " + std::to_string(bpm)}};
  };
  for (const auto& [name, content] : version(100)) write(levels / "Song" / name, content);
  fs::create_directories(s.dir() / "other-work");
  Child other({VXP_OTHER_COPY, (s.dir() / "base").string(), (s.dir() / "other-work").string()},
              s.dir() / "other.log");
  const auto port = other.read_line(std::chrono::seconds(30));
  ASSERT_TRUE(port) << std::ifstream(s.dir() / "other.log").rdbuf();

  auto pushing = std::async(std::launch::async, [&] {
    return post_map(std::stoi(*port), "Song.zip", make_zip(version(120)));
  });
  ASSERT_TRUE(reached_held_move(s, pushing));
  ASSERT_FALSE(fs::exists(levels / "Song")) << "the old map should stand aside now";
  for (const char* which : {"first listing", "listing from what is remembered"}) {
    SCOPED_TRACE(which);
    const Reply during = s.service.request("GET", "/api/maps");
    ASSERT_EQ(during.status, 200) << during.raw;
    const json m = map_in(during, "Song");
    ASSERT_FALSE(m.is_null()) << during.raw;
    EXPECT_EQ(m["bpm"], 100) << m;
    EXPECT_NE(m.value("broken", false), true) << m;
  }
  EXPECT_FALSE(fs::exists(levels / "Song")) << "this copy put back a map of a move under way";

  // The headset goes: the other copy's install ends, failed.
  s.headset->unplug(s.adb);
  EXPECT_EQ(pushing.get().status, 500);
  other.stop();
}

// Aside folders that another copy of the program left (its process id is not ours), met by an
// install's sweep: a map whose folder is missing is put back once that copy's move must have
// ended, never removed; an old copy whose map is in place again goes after an hour.
TEST(Moves, AnotherCopysAsideFoldersAreKeptOrPutBackByTheirAge) {
  struct Case {
    const char* what;
    bool map_in_place;
    std::chrono::minutes age;
    bool aside_stays;
    bool put_back;
  } cases[] = {
      {"young, the new map in place", true, std::chrono::minutes(0), true, false},
      {"under an hour, the new map in place", true, std::chrono::minutes(50), true, false},
      {"over an hour, the new map in place", true, std::chrono::minutes(70), false, false},
      {"young, the map missing: a move may be under way", false, std::chrono::minutes(0), true,
       false},
      {"three minutes, the map missing", false, std::chrono::minutes(3), false, true},
      {"two hours, the map missing", false, std::chrono::minutes(120), false, true},
  };
  Session s;
  s.make_headset_dir(CUSTOM_LEVELS);
  const fs::path levels = s.headset->host(CUSTOM_LEVELS);
  std::vector<fs::path> folders;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "Map " + std::to_string(i);
    const fs::path aside =
        s.headset->host(SONGCORE + "/.vexmoor-push-999999-aside-" + std::to_string(i) + "-x");
    for (const auto& [file, content] : map_of("old " + name)) write(aside / name / file, content);
    if (cases[i].map_in_place) write(levels / name / "Info.dat", "new");
    fs::last_write_time(aside, fs::file_time_type::clock::now() - cases[i].age);
    folders.push_back(aside);
  }
  ASSERT_EQ(s.service.push("Unrelated.zip", make_zip(map_of("unrelated"))).status, 200);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = "Map " + std::to_string(i);
    EXPECT_EQ(fs::exists(folders[i]), c.aside_stays);
    if (c.put_back) {
      EXPECT_EQ(tree(levels / name), map_of("old " + name));
    }
    if (c.aside_stays) {
      EXPECT_EQ(tree(folders[i] / name), map_of("old " + name));
    }
    if (c.map_in_place) {
      EXPECT_EQ(tree(levels / name), Files({{"Info.dat", "new"}}));
    }
  }
}

}  // namespace
}  // namespace vxp::e2e
