// GET and PUT /api/settings over real HTTP, and what the settings bring to the status and
// the Wi-Fi calls: the headsets' names and the remembered addresses.
#include <nlohmann/json.hpp>

#include "service_fixture.h"

namespace vxp::testing {
namespace {

using json = nlohmann::json;

class SettingsRoutes : public ServiceFixture {
 protected:
  void SetUp() override {
    start([this](ServiceOptions& o) { o.settings_file = settings_file(); });
  }
  std::filesystem::path settings_file() const { return dir_.path() / "config" / "settings.json"; }

  json get(const std::string& path) {
    auto res = client().Get(path);
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no reply");
    return res ? json::parse(res->body, nullptr, false) : json();
  }
  httplib::Result put(const std::string& body) {
    return client().Put("/api/settings", body, "application/json");
  }
};

TEST_F(SettingsRoutes, APutIsKeptInTheFileAndSeenByAServiceStartedAfterIt) {
  auto res = put(R"({"help_dismissed":true,"device_names":{"1WMHH0ABC":"Kid"}})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body)["device_names"], json::parse(R"({"1WMHH0ABC":"Kid"})"));
  EXPECT_TRUE(std::filesystem::exists(settings_file()));

  SetUp();  // a new service on another port, the same settings file
  const json seen = get("/api/settings");
  EXPECT_EQ(seen["help_dismissed"], true);
  EXPECT_EQ(seen["device_names"]["1WMHH0ABC"], "Kid");
}

TEST_F(SettingsRoutes, BadBodiesAreRefusedAsBadInput) {
  for (const auto& [body, words] : std::vector<std::pair<std::string, std::string>>{
           {"{\"help_dismissed\":", "not JSON"},
           {R"({"sort":"title"})", R"("sort" is no setting)"},
           {R"({"device":"a b"})", "no headset serial"},
       }) {
    SCOPED_TRACE(body);
    auto res = put(body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    const json reply = json::parse(res->body);
    EXPECT_EQ(reply["error_code"], "bad_settings");
    EXPECT_NE(reply["error"].get<std::string>().find(words), std::string::npos) << reply;
  }
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(SettingsRoutes, TheStatusNamesHeadsetsAndKnowsTheUsbSerialOfOneOnWifi) {
  // One headset on USB, another on Wi-Fi whose address was remembered under its USB serial,
  // and one reached by its address alone.
  scenario("devices",
           "List of devices attached\n1WMHH0ABC\tdevice\n127.0.0.1:5555\tdevice\n"
           "127.0.0.2:5555\tdevice\n\n");
  scenario("model", "Quest 3\n");
  ASSERT_EQ(put(R"({"device_names":{"1WMHH0ABC":"Kid","2WMHH0XYZ":"Den"},
                   "wifi_addresses":{"2WMHH0XYZ":"127.0.0.1:5555"}})")
                ->status,
            200);
  const json devices = get("/api/quest/status")["devices"];
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0]["name"], "Kid");
  EXPECT_FALSE(devices[0].contains("usb_serial"));
  EXPECT_EQ(devices[1]["name"], "Den");
  EXPECT_EQ(devices[1]["usb_serial"], "2WMHH0XYZ");
  EXPECT_FALSE(devices[2].contains("name"));
  EXPECT_FALSE(devices[2].contains("usb_serial"));
}

TEST_F(SettingsRoutes, WifiAddressesThatWorkedAreRemembered) {
  ready_headset();
  scenario("wifi", "    inet 127.0.0.1/8 scope global wlan0\n");
  auto res = client().Post("/api/quest/wifi?serial=1WMHH0ABC");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(get("/api/settings")["wifi_addresses"],
            json::parse(R"({"1WMHH0ABC":"127.0.0.1:5555"})"));

  res = client().Post("/api/quest/connect?address=127.0.0.3:5557");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(get("/api/settings")["wifi_addresses"],
            json::parse(R"({"1WMHH0ABC":"127.0.0.1:5555","127.0.0.3:5557":"127.0.0.3:5557"})"));

  // A connect that fails remembers nothing.
  scenario("connect", "failed to connect to '127.0.0.4:5555': Connection refused\n");
  res = client().Post("/api/quest/connect?address=127.0.0.4");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(get("/api/settings")["wifi_addresses"].size(), 2u);
}

}  // namespace
}  // namespace vxp::testing
