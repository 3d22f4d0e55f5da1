// Installs on two devices at once, beside listings, covers, removals, progress and status of
// both: every request answers as it should, and every map lands on its own device. Under
// ThreadSanitizer (scripts/sanitize.sh --thread) it is also the race probe of the service.
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "../archive/zip_fixture.h"
#include "service_fixture.h"

namespace vxp::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* OTHER = "2G0YC1ZF";
constexpr int INSTALLS = 5;  // on each device
constexpr int OLD_MAPS = 4;  // on each device before, removed while the installs run

class Stress : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    scenario("devices", std::string("List of devices attached\n") + SERIAL + "\tdevice\n" + OTHER +
                            "\tdevice\n\n");
    scenario("push_progress", "3 0.01");  // each copy tells its progress
    for (const char* serial : {SERIAL, OTHER}) {
      fs::create_directories(folder(serial));
      for (int i = 0; i < OLD_MAPS; ++i) {
        const fs::path old = folder(serial) / ("old " + std::to_string(i));
        fs::create_directories(old);
        std::ofstream(old / "Info.dat")
            << R"({"_songName":"Old )" << i << R"(","_coverImageFilename":"c.png"})";
        std::ofstream(old / "c.png") << "png " << serial << i;
      }
    }
  }

  fs::path folder(const std::string& serial) const {
    return headset() / ("sdcard_" + serial) / QUEST_PATHS[0].substr(strlen("/sdcard/"));
  }
  std::string map_zip(const std::string& title) {
    const fs::path p = dir_.path() / (title + ".zip");
    fixture::write_zip(p, {{"Info.dat", "{\"_songName\":\"" + title + "\"}"},
                           {"song.egg", std::string(20000, 's')}});
    return fixture::read_bytes(p);
  }
};

TEST_F(Stress, InstallsOnTwoDevicesBesideEveryOtherRequest) {
  std::vector<std::string> zips[2];
  for (int d = 0; d < 2; ++d) {
    for (int i = 0; i < INSTALLS; ++i) {
      zips[d].push_back(map_zip("d" + std::to_string(d) + "m" + std::to_string(i)));
    }
  }
  const std::string serials[2] = {SERIAL, OTHER};
  std::atomic<int> installing{2};
  std::atomic<int> wrong{0};  // replies that are not what they should be
  std::vector<std::string> bad[6];

  std::vector<std::thread> threads;
  for (int d = 0; d < 2; ++d) {
    threads.emplace_back([&, d] {
      auto c = client();
      for (int i = 0; i < INSTALLS; ++i) {
        const std::string name = "d" + std::to_string(d) + "m" + std::to_string(i);
        auto res = c.Post("/api/push?serial=" + serials[d],
                          httplib::MultipartFormDataItems{{"map", zips[d][i], name + ".zip", ""}});
        if (!res || res->status != 200 ||
            json::parse(res->body, nullptr, false) !=
                json({{"ok", true}, {"folder", name}, {"name", name}})) {
          bad[d].push_back(res ? res->body : "no reply");
        }
      }
      --installing;
    });
  }
  // Beside them, until they end: each device's list, covers and status, and the progress.
  for (int d = 0; d < 2; ++d) {
    threads.emplace_back([&, d] {
      auto c = client();
      const std::string serial = "?serial=" + serials[d];
      for (int round = 0; installing > 0 || round < 2; ++round) {
        auto list = c.Get("/api/maps" + serial);
        if (!list || list->status != 200) bad[2 + d].push_back(list ? list->body : "no list");
        const int i = round % OLD_MAPS;
        auto cover = c.Get("/api/maps/old%20" + std::to_string(i) + "/cover" + serial);
        if (!cover || (cover->status != 200 && cover->status != 404)) {
          bad[2 + d].push_back(cover ? cover->body : "no cover reply");
        }
        auto status = c.Get("/api/quest/status" + serial);
        if (!status || status->status != 200) bad[2 + d].push_back("status failed");
        auto progress = c.Get("/api/push/progress" + serial);
        if (!progress || progress->status != 200) bad[2 + d].push_back("progress failed");
      }
    });
  }
  // And the removal of the maps that were there before.
  threads.emplace_back([&] {
    auto c = client();
    for (int i = 0; i < OLD_MAPS; ++i) {
      for (int d = 0; d < 2; ++d) {
        auto res = c.Delete("/api/maps/old%20" + std::to_string(i) + "?serial=" + serials[d]);
        if (!res || res->status != 200) bad[4].push_back(res ? res->body : "no reply");
      }
    }
  });
  for (auto& t : threads) t.join();

  for (const auto& b : bad) {
    for (const auto& what : b) {
      ADD_FAILURE() << what;
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  for (int d = 0; d < 2; ++d) {
    for (int i = 0; i < INSTALLS; ++i) {
      const std::string name = "d" + std::to_string(d) + "m" + std::to_string(i);
      EXPECT_TRUE(fs::exists(folder(serials[d]) / name / "Info.dat")) << name;
      EXPECT_FALSE(fs::exists(folder(serials[1 - d]) / name)) << name << " on the other device";
    }
    for (int i = 0; i < OLD_MAPS; ++i) {
      EXPECT_FALSE(fs::exists(folder(serials[d]) / ("old " + std::to_string(i))));
    }
  }
  EXPECT_EQ(json::parse(client().Get("/api/push/progress")->body),
            json({{"phase", "idle"}, {"downloads", json::array()}}));
}

}  // namespace
}  // namespace vxp::testing
