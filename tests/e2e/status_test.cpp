// GET /api/quest/status through the real adb client and a fake headset, for every state the
// real tool can produce.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string shell_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "shell_v2" : "no_shell_v2";
}

HeadsetOptions with_profile(const char* profile) {
  HeadsetOptions o;
  o.profile = profile;
  return o;
}

// What a reply says of the chosen device, without the list of devices and the serial.
json outcome(const Reply& r) {
  json body = r.body;
  body.erase("serial");
  body.erase("devices");
  return body;
}

class StatusByShell : public ::testing::TestWithParam<bool> {};

// One headset, its folders changed between requests: each answer is worked out afresh.
TEST_P(StatusByShell, ReadyHeadsetGivesModelAndWhetherTheModsFolderExists) {
  HeadsetOptions opts;
  opts.shell_v2 = GetParam();
  opts.model = "Meta Quest 3S";
  Session s(opts);
  const fs::path songcore = s.headset->host(SONGCORE + "/CustomLevels");
  const fs::path songloader = s.headset->host(SONGLOADER + "/CustomLevels");

  struct Step {
    const char* what;
    std::vector<fs::path> folders;  // the custom-levels folders present
    const char* state;
  } steps[] = {
      {"neither folder", {}, "no_mods"},      {"SongLoader only", {songloader}, "ok"},
      {"both", {songcore, songloader}, "ok"}, {"SongCore only", {songcore}, "ok"},
      {"removed again", {}, "no_mods"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    fs::remove_all(s.headset->sdcard() / "ModData");
    for (const auto& f : step.folders) fs::create_directories(f);
    const Reply r = s.service.status();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(outcome(r), (json{{"state", step.state}, {"model", "Meta Quest 3S"}}));
    EXPECT_EQ(r.body["serial"], s.headset->serial());
    EXPECT_EQ(r.body["devices"], (json::array({{{"serial", s.headset->serial()},
                                                {"state", "ok"},
                                                {"model", "Meta Quest 3S"},
                                                {"wifi", true}}})));
  }
}

// A file where the folder should be is no folder: the probe's test must say so.
TEST_P(StatusByShell, FileInPlaceOfTheFolderIsNoModsFolder) {
  HeadsetOptions opts;
  opts.shell_v2 = GetParam();
  Session s(opts);
  const fs::path f = s.headset->host(SONGCORE + "/CustomLevels");
  fs::create_directories(f.parent_path());
  std::ofstream(f) << "not a folder";
  EXPECT_EQ(outcome(s.service.status()), (json{{"state", "no_mods"}, {"model", "Quest 3"}}));
}

INSTANTIATE_TEST_SUITE_P(Profiles, StatusByShell, ::testing::Bool(), shell_name);

// States decided by the device list alone: the headset's shell never runs.
TEST(Status, HeadsetThatIsNotReady) {
  struct Case {
    const char* what;
    std::optional<HeadsetOptions> headset;
    const char* state;
  } cases[] = {
      {"no headset attached", std::nullopt, "none"},
      {"never accepts the key", with_profile("unauthorized"), "unauthorized"},
      {"never finishes the handshake", with_profile("offline"), "offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(c.headset);
    const Reply r = s.service.status();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(outcome(r), (json{{"state", c.state}}));
    EXPECT_EQ(r.body["devices"].size(), s.headset ? 1u : 0u);
    if (s.headset) {
      EXPECT_EQ(s.headset->log(), "") << "a service was opened on the headset";
    }
  }
}

TEST(Status, HeadsetGoneAfterItWasReady) {
  struct Case {
    const char* what;
    bool unplug;  // else the program dies and adb keeps trying to reconnect
    const char* state;
  } cases[] = {
      {"cable pulled", true, "none"},
      {"link lost", false, "offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    s.make_headset_dir(SONGCORE + "/CustomLevels");
    ASSERT_EQ(s.service.status().body["state"], "ok");
    if (c.unplug) {
      s.headset->unplug(s.adb);
    } else {
      s.headset->kill();
      ASSERT_TRUE(s.adb.wait_for_state(s.headset->serial(), "offline"));
    }
    EXPECT_EQ(outcome(s.service.status()), (json{{"state", c.state}}));
  }
}

TEST(Status, NoAdbToolOnPath) {
  Session s;
  s.make_headset_dir(SONGCORE + "/CustomLevels");
  const std::string saved = ::getenv("PATH");
  const fs::path empty = s.dir() / "empty-path";
  fs::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  const Reply r = s.service.status();
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, (json{{"state", "no_adb"}, {"devices", json::array()}}));
  // The tool is looked up anew for every request.
  EXPECT_EQ(s.service.status().body["state"], "ok");
}

}  // namespace
}  // namespace vxp::e2e
