// Removals that can be undone, through the real adb client and a fake headset: the folders
// stand aside, out of every listing and out of reach of the put-back of cut-off moves, until
// the undo brings them back whole or their time is over and they are removed for good.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "files_on_disk.h"
#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class Removals : public ::testing::Test {
 protected:
  explicit Removals(std::chrono::milliseconds keep = std::chrono::minutes(10))
      : s(HeadsetOptions{}, [keep](ServiceOptions& o) { o.removed_keep = keep; }) {}
  void SetUp() override { s.make_headset_dir(CUSTOM_LEVELS); }

  fs::path levels() const { return s.headset->host(CUSTOM_LEVELS); }
  void place(const std::string& folder, const Files& files) {
    for (const auto& [name, content] : files) write(levels() / folder / name, content);
  }
  std::vector<std::string> listed() {
    const Reply r = s.service.request("GET", "/api/maps");
    EXPECT_EQ(r.status, 200) << r.raw.substr(0, 300);
    std::vector<std::string> out;
    for (const auto& m : r.body["maps"]) out.push_back(m["folder"]);
    std::sort(out.begin(), out.end());
    return out;
  }
  Reply remove(const json& folders) {
    return s.service.post_json("/api/maps/remove", {{"folders", folders}});
  }
  Reply undo(const std::string& token) { return s.service.post("/api/maps/undo/" + token); }
  // The removals' folders beside the custom-levels folder.
  std::vector<fs::path> kept() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(s.headset->host(SONGCORE))) {
      if (e.path().filename().string().find("-removed-") != std::string::npos) {
        out.push_back(e.path());
      }
    }
    return out;
  }

  Session s;
};

// "Caf\xe9" is no UTF-8: its id is "Caf%E9".
const std::vector<std::pair<std::string, std::string>> REMOVED = {
    {"-rf Gone", "-rf Gone"},
    {"it's $(touch pwned)", "it's $(touch pwned)"},
    {"Caf\xe9", "Caf%E9"}};

TEST_F(Removals, ThreeRemovedStayOutOfEveryListingAndComeBackWholeOnUndo) {
  for (int i = 0; i < 3; ++i) place(REMOVED[i].first, generated_map(i));
  place("Stays", generated_map(3));
  ASSERT_EQ(listed().size(), 4u);

  Reply r = remove({REMOVED[0].second, REMOVED[1].second, REMOVED[2].second, "Not There"});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["removed"], json({REMOVED[0].second, REMOVED[1].second, REMOVED[2].second}));
  EXPECT_EQ(r.body["missing"], json({"Not There"}));
  EXPECT_EQ(r.body["keep_seconds"], 600);
  const std::string token = r.body["token"];
  for (const auto& [name, id] : REMOVED) EXPECT_FALSE(fs::exists(levels() / name)) << id;
  ASSERT_EQ(kept().size(), 1u);

  // Neither listings, nor a status that finds the headset ready, nor an install (whose sweep
  // and put-back of cut-off moves run) bring them back.
  EXPECT_EQ(listed(), std::vector<std::string>{"Stays"});
  EXPECT_EQ(s.service.status().body["state"], "ok");
  ASSERT_EQ(s.service.push("New.zip", make_zip(generated_map(4))).status, 200);
  EXPECT_EQ(listed(), (std::vector<std::string>{"New", "Stays"}));
  for (const auto& [name, id] : REMOVED) EXPECT_FALSE(fs::exists(levels() / name)) << id;

  r = undo(token);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["lost"], json::array());
  ASSERT_EQ(r.body["restored"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.body["restored"][i],
              json({{"folder", REMOVED[i].second}, {"now", REMOVED[i].second}}));
    EXPECT_EQ(tree(levels() / REMOVED[i].first), generated_map(i)) << REMOVED[i].second;
  }
  EXPECT_EQ(listed().size(), 5u);
  EXPECT_TRUE(kept().empty());
  EXPECT_FALSE(fs::exists(levels() / "pwned"));
  EXPECT_FALSE(fs::exists(levels().parent_path() / "pwned"));

  // An undo is good once.
  r = undo(token);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, json({{"error_code", "undo_expired"}}));
}

// The map installed again while its removal is kept keeps its folder; the one put back takes
// the next free name, so neither is lost.
TEST_F(Removals, AnUndoNeverOverwritesAMapInstalledMeanwhile) {
  const Files old = generated_map(0);
  ASSERT_EQ(s.service.push("Song.zip", make_zip(old)).status, 200);
  Reply r = remove({"Song"});
  ASSERT_EQ(r.status, 200) << r.raw;
  Files again = generated_map(0);
  again["Expert.dat"] = "other notes";
  ASSERT_EQ(s.service.push("Song.zip", make_zip(again)).body["name"], "Song");

  r = undo(r.body["token"]);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["restored"], json::array({{{"folder", "Song"}, {"now", "Song (2)"}}}));
  EXPECT_EQ(tree(levels() / "Song"), again);
  EXPECT_EQ(tree(levels() / "Song (2)"), old);
}

TEST_F(Removals, BadRequestsAreRefusedBeforeTheHeadsetIsAsked) {
  place("Keep", generated_map(0));
  for (const auto& [body, code] : std::vector<std::pair<std::string, std::string>>{
           {R"({"folders":[]})", "bad_request"},
           {R"({"folders":"Keep"})", "bad_request"},
           {R"([])", "bad_request"},
           {"not json", "bad_request"},
           {R"({"folders":["Keep", ".hidden"]})", "bad_name"},
           {R"({"folders":["Keep", "a/b"]})", "bad_name"},
           {R"({"folders":["Keep", 3]})", "bad_name"}}) {
    SCOPED_TRACE(body);
    const Reply r = s.service.post_json("/api/maps/remove", json::parse(body, nullptr, false));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["error_code"], code);
  }
  EXPECT_TRUE(fs::exists(levels() / "Keep" / "Info.dat"));
  EXPECT_EQ(undo("0123abc").status, 404);

  // Nothing there at all: no token, nothing kept.
  const Reply r = remove({"Gone"});
  EXPECT_EQ(r.body,
            json({{"removed", json::array()}, {"missing", {"Gone"}}, {"keep_seconds", 600}}));
  EXPECT_TRUE(kept().empty());
}

// Removals kept past their time are removed for good: this run's when their undo expires or
// the service ends, those another run left when a sweep meets them old enough.
class ShortRemovals : public Removals {
 protected:
  ShortRemovals() : Removals(300ms) {}
};

TEST_F(ShortRemovals, AnExpiredRemovalIsGoneForGood) {
  place("One", generated_map(0));
  place("Two", generated_map(1));
  const Reply r = remove({"One", "Two"});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["keep_seconds"], 0);
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!kept().empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the expired removal is still kept";
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(undo(r.body["token"]).body, json({{"error_code", "undo_expired"}}));
  EXPECT_FALSE(fs::exists(levels() / "One"));
  EXPECT_TRUE(listed().empty());
}

TEST_F(Removals, QuittingRemovesWhatIsKeptAndASweepWhatOtherRunsLeft) {
  place("Mine", generated_map(0));
  ASSERT_EQ(remove({"Mine"}).status, 200);
  ASSERT_EQ(kept().size(), 1u);
  s.service.service().drop_removed_maps();
  EXPECT_TRUE(kept().empty());
  EXPECT_FALSE(fs::exists(levels() / "Mine"));

  // Another run's: one older than any removal is kept, one that may still be undone.
  const fs::path parent = s.headset->host(SONGCORE);
  const fs::path old = parent / ".vexmoor-push-1-removed-1-abc";
  const fs::path young = parent / ".vexmoor-push-1-removed-2-abc";
  write(old / "Old Map" / "Info.dat", "{}");
  write(young / "Young Map" / "Info.dat", "{}");
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::minutes(30));
  ASSERT_EQ(s.service.push("New.zip", make_zip(generated_map(1))).status, 200);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(young / "Young Map" / "Info.dat"));
  EXPECT_FALSE(fs::exists(levels() / "Young Map")) << "put back by the rule for cut-off moves";
}

}  // namespace
}  // namespace vxp::e2e
