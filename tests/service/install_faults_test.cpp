// Installs beside other requests that change what they rely on: a removal of the map being
// uploaded again, and a status that finds the headset's mods gone.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "../archive/zip_fixture.h"
#include "library/map_install.h"
#include "raw_connection.h"
#include "service_fixture.h"

namespace vxp::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

class InstallBeside : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    ready_headset();
    make_target(0);
  }

  std::string song_zip(const std::string& title) {
    const fs::path p = dir_.path() / "fixture.zip";
    fixture::write_zip(p, {{"Info.dat", "{\"_songName\":\"" + title + "\"}"},
                           {"song.egg", std::string(5000, 's')}});
    return fixture::read_bytes(p);
  }
  json post(const std::string& content, const std::string& filename) {
    auto res =
        client().Post("/api/push", httplib::MultipartFormDataItems{{"map", content, filename, ""}});
    return res ? json::parse(res->body, nullptr, false) : json();
  }
  fs::path on_headset(const std::string& path) const {
    return sdcard() / path.substr(strlen("/sdcard/"));
  }

  // The body of a reply read whole.
  static json body_of(const std::string& reply) {
    const auto body = reply.find("\r\n\r\n");
    return body == std::string::npos ? json() : json::parse(reply.substr(body + 4), nullptr, false);
  }

  // Waits until the fake adb has ended every command it began, and at least `kinds` of them
  // (KIND as fake_adb.sh names them) have begun since the mark file was made.
  void wait_until_quiet(const std::vector<std::string>& kinds) {
    for (int i = 0; i < 1000; ++i) {
      std::vector<std::string> lines;
      std::ifstream in(headset() / "mark");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      const auto count = [&](const std::string& l) {
        return std::count(lines.begin(), lines.end(), l);
      };
      const bool all_ended =
          std::count_if(lines.begin(), lines.end(),
                        [](auto& l) { return l.ends_with(" start"); }) ==
          std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.ends_with(" end"); });
      if (all_ended && std::all_of(kinds.begin(), kinds.end(),
                                   [&](const auto& k) { return count(k + " start") > 0; })) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the headset's commands never settled";
  }
};

// The install prepared while its upload arrived has listed the maps, the map among them; it is
// then removed. The install must not answer that it is there already.
TEST_F(InstallBeside, AMapRemovedWhileUploadedAgainIsInstalledAgain) {
  const std::string map = song_zip("Neon");
  ASSERT_EQ(post(map, "neon.zip")["ok"], true);
  ASSERT_TRUE(fs::exists(on_headset(QUEST_PATHS[0] + "/neon/Info.dat")));

  scenario("mark", "");
  HalfUpload again = half_upload(map, "neon.zip");
  wait_until_quiet({"devices", "maps", "rm", "sweep"});  // checked, prepared, listed

  auto removed = client().Delete("/api/maps/neon");
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->status, 200) << removed->body;
  ASSERT_FALSE(fs::exists(on_headset(QUEST_PATHS[0] + "/neon")));

  EXPECT_EQ(body_of(again.finish()), json({{"ok", true}, {"folder", "neon"}, {"name", "neon"}}));
  EXPECT_TRUE(fs::exists(on_headset(QUEST_PATHS[0] + "/neon/Info.dat")));
}

// A status that finds no mods folder where the last install found one: the next install
// prepares nowhere ahead of its own checks, and never lists the folder that is gone.
TEST_F(InstallBeside, NoModsForgetsTheFolderFoundBefore) {
  ASSERT_EQ(post(song_zip("A"), "a.zip")["ok"], true);
  fs::remove_all(on_headset(QUEST_PATHS[0]));
  auto status = client().Get("/api/quest/status");
  ASSERT_TRUE(status);
  ASSERT_EQ(json::parse(status->body).value("state", ""), "no_mods");

  make_target(1);
  fs::remove(headset() / "log");
  EXPECT_EQ(post(song_zip("B"), "b.zip"), json({{"ok", true}, {"folder", "b"}, {"name", "b"}}));
  for (const auto& call : adb_calls()) {
    const std::string text = call.size() >= 2 ? call[1] : "";
    EXPECT_EQ(text.find("cd " + QUEST_PATHS[0] + " "), std::string::npos)
        << "listed the folder that is gone: " << text;
  }
  EXPECT_TRUE(fs::exists(on_headset(QUEST_PATHS[1] + "/b/Info.dat")));
}

// An archive already on the host installs as an upload does: the same refusals, the same
// outcome, on the device asked for, its progress published while it runs.
TEST_F(InstallBeside, AnArchiveOnTheHostInstallsAsAnUploadDoes) {
  const fs::path on_host = dir_.path() / "download.zip";
  std::ofstream(on_host, std::ios::binary) << song_zip("Neon");
  const auto save = [&](const fs::path& as) { fs::copy_file(on_host, as); };
  const HeadsetBridge device = service_->bridge().for_device(std::string(SERIAL));
  InstallContext& installs = service_->installs();

  try {
    install_map_file(installs, device, "download.txt", save);
    ADD_FAILURE() << "a name without .zip was taken";
  } catch (const InstallFailure& e) {
    EXPECT_EQ(e.code, "not_zip");
  }

  // The copy waits until the progress has been seen.
  scenario("hold_push", "");
  std::optional<InstallOutcome> first;
  std::thread installing(
      [&] { first = install_map_file(installs, device, "neon.zip", save).front().installed; });
  ProgressSnapshot seen;
  for (int i = 0; i < 3000 && seen.phase != "copying"; ++i) {
    seen = installs.progress().get();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fs::remove(headset() / "hold_push");
  installing.join();
  EXPECT_EQ(seen.phase, "copying");
  EXPECT_EQ(seen.name, "neon");
  EXPECT_EQ(seen.serial, SERIAL);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "neon");
  EXPECT_FALSE(first->already_installed);
  EXPECT_TRUE(fs::exists(on_headset(QUEST_PATHS[0] + "/neon/Info.dat")));
  EXPECT_EQ(installs.progress().get().phase, "idle");

  const InstallOutcome again =
      *install_map_file(installs, device, "neon.zip", save).front().installed;
  EXPECT_TRUE(again.already_installed);
  EXPECT_TRUE(fs::exists(on_host)) << "the archive on the host is the caller's";
  EXPECT_TRUE(fs::is_empty(tmp())) << "no work folder left";

  fs::remove_all(on_headset(QUEST_PATHS[0]));
  try {
    install_map_file(installs, device, "neon.zip", save);
    ADD_FAILURE() << "installed without a custom-levels folder";
  } catch (const InstallFailure& e) {
    EXPECT_EQ(e.code, "no_mods");
    EXPECT_EQ(e.status, 400);
  }
}

// Whatever a route's headset step dies of, the reply is JSON with a code the page knows.
TEST_F(InstallBeside, EveryRoutesHeadsetFailureIsAJsonReplyWithACode) {
  // The limit leaves room for a loaded machine's healthy commands; the delays are far beyond it.
  start([](ServiceOptions& o) { o.adb_timeout = std::chrono::milliseconds(1500); });
  ready_headset();
  {
    const fs::path p = dir_.path() / "cover.zip";
    fixture::write_zip(p, {{"Info.dat", R"({"_songName":"Neon","_coverImageFilename":"c.png"})"},
                           {"c.png", "png"}});
    ASSERT_EQ(post(fixture::read_bytes(p), "neon.zip")["ok"], true);
  }
  ASSERT_EQ(client().Get("/api/maps")->status, 200);
  int copied = 0;  // folders put on the headset by hand, which a listing reads with its script
  struct Case {
    const char* method;
    std::string path;
    std::string scenario;  // the fake adb's failure
    int status;
    std::string code;
  };
  for (const auto& c : std::vector<Case>{
           {"GET", "/api/quest/status", "delay_probe", 500, "status_failed"},
           {"POST", "/api/push", "delay_probe", 500, "push_failed"},
           {"POST", "/api/push", "script_exit", 500, "push_failed"},
           {"POST", "/api/quest/wifi", "delay_wifi", 500, "wifi_failed"},
           {"GET", "/api/maps", "script_exit", 500, "list_failed"},
           {"GET", "/api/maps", "delay_maps", 500, "list_failed"},
           {"GET", "/api/maps/neon/cover", "delay_probe", 500, "cover_failed"},
           {"GET", "/api/maps/neon/cover", "delay_pull", 500, "cover_failed"},
           {"DELETE", "/api/maps/neon", "delay_probe", 500, "delete_failed"},
           {"DELETE", "/api/maps/neon", "delay_maps", 500, "delete_failed"},
       }) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " with " + c.scenario);
    scenario(c.scenario, c.scenario == "script_exit" ? "1" : "20");
    if (c.scenario == "script_exit") {
      const fs::path by_hand = on_headset(QUEST_PATHS[0]) / ("by hand " + std::to_string(++copied));
      fs::create_directories(by_hand);
      std::ofstream(by_hand / "Info.dat") << R"({"_songName":"By hand"})";
    }
    auto http = client();
    const std::string method = c.method;
    auto res = method == "GET"      ? http.Get(c.path)
               : method == "DELETE" ? http.Delete(c.path)
               : c.path == "/api/push"
                   ? http.Post(c.path, httplib::MultipartFormDataItems{{"map", song_zip(c.scenario),
                                                                        "other.zip", ""}})
                   : http.Post(c.path);
    fs::remove(headset() / c.scenario);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    json body = json::parse(res->body, nullptr, false);
    if (!body.is_object()) body = json::object();
    EXPECT_EQ(body.value("error_code", ""), c.code) << res->body;
    if (c.status == 500) {
      EXPECT_FALSE(body.value("error", "").empty()) << "a failed command tells its words";
    }
  }
}

}  // namespace
}  // namespace vxp::testing
