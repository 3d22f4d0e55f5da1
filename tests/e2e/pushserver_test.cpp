// The server-only program itself, on its fixed port 127.0.0.1:8766, with the real adb on its
// PATH and a fake headset. CTest holds the lock "port_8766" while this runs.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(PushserverProgram, ReportsTheHeadsetAndInstallsAMapOnPort8766) {
  TempFolder dir{"vxp-e2e-", SHORT_TMP};
  AdbServer adb(dir.path());
  FakeHeadset headset(dir.path(), HeadsetOptions{});
  headset.attach(adb);
  const std::string levels = SONGCORE + "/CustomLevels";
  fs::create_directories(headset.host(levels));

  const fs::path log = dir.path() / "pushserver.log";
  // The program keeps its map catalog in the user's cache folder: here, one of the test's.
  const fs::path cache = dir.path() / "cache";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  Child server({VXP_PUSHSERVER}, log);
  ASSERT_TRUE(wait_until_serving(8766, std::chrono::seconds(10)));
  // Something else could hold the port: the program exits when it cannot bind.
  ASSERT_TRUE(server.running()) << std::ifstream(log).rdbuf();

  const Reply st = get_status(8766);
  EXPECT_EQ(st.body["state"], "ok");
  EXPECT_EQ(st.body["model"], "Quest 3");

  const Files map = typical_map(400'000, 5);
  const Reply r = post_map(8766, "It's Over.zip", make_zip(map));
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body, (json{{"ok", true}, {"folder", "It's Over"}, {"name", "It's Over"}}));
  for (const auto& [name, content] : map) {
    std::ifstream in(headset.host(levels + "/It's Over/" + name), std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), content) << name;
  }
  // Its temporary folder is TMPDIR, which the private adb server set to `dir`.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_NE(e.path().filename().string().rfind("vxpush-", 0), 0u) << e.path();
  }

  httplib::Client c("127.0.0.1", 8766);
  const auto listed = c.Get("/api/maps");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  EXPECT_NE(listed->body.find("It's Over"), std::string::npos);
  size_t catalogs = 0;
  for (const auto& e : fs::directory_iterator(cache / "vexmoor-push")) {
    catalogs += e.path().extension() == ".jsonl";
  }
  EXPECT_EQ(catalogs, 1u) << "the listing's catalog is not in the cache folder";
  server.stop();
}

}  // namespace
}  // namespace vxp::e2e
