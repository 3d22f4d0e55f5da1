// Installs beside other requests that change what they rely on: a removal of the map being
// uploaded again, and a status that finds the headset's mods gone.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "../archive/zip_fixture.h"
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

  // A POST /api/push of `map` of which only the first half has been sent; finish() sends the
  // rest and gives the reply's body.
  struct HalfUpload {
    RawConnection conn;
    std::string rest;
    json finish() {
      const std::string reply = conn.send(rest) ? conn.read_all() : "";
      const auto body = reply.find("\r\n\r\n");
      return body == std::string::npos ? json()
                                       : json::parse(reply.substr(body + 4), nullptr, false);
    }
  };
  HalfUpload half_upload(const std::string& map, const std::string& filename) {
    const std::string head = "--XX\r\nContent-Disposition: form-data; name=\"map\"; filename=\"" +
                             filename + "\"\r\n\r\n";
    const std::string tail = "\r\n--XX--\r\n";
    HalfUpload up{RawConnection(port_), map.substr(map.size() / 2) + tail};
    EXPECT_TRUE(up.conn.send("POST /api/push HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                             "\r\nContent-Type: multipart/form-data; boundary=XX\r\n"
                             "Connection: close\r\nContent-Length: " +
                             std::to_string(head.size() + map.size() + tail.size()) + "\r\n\r\n" +
                             head + map.substr(0, map.size() / 2)));
    return up;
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

  EXPECT_EQ(again.finish(), json({{"ok", true}, {"name", "neon"}}));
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
  EXPECT_EQ(post(song_zip("B"), "b.zip"), json({{"ok", true}, {"name", "b"}}));
  for (const auto& call : adb_calls()) {
    const std::string text = call.size() >= 2 ? call[1] : "";
    EXPECT_EQ(text.find("cd " + QUEST_PATHS[0] + " "), std::string::npos)
        << "listed the folder that is gone: " << text;
  }
  EXPECT_TRUE(fs::exists(on_headset(QUEST_PATHS[1] + "/b/Info.dat")));
}

}  // namespace
}  // namespace vxp::testing
