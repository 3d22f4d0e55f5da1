// GET /api/quest/status and the service's standard replies, over real HTTP.
#include <nlohmann/json.hpp>

#include "headset/ended_moves.h"
#include "headset/install_commands.h"
#include "headset/removed_maps.h"
#include "headset/staging_owner.h"
#include "raw_connection.h"
#include "service_fixture.h"

namespace vxp::testing {
namespace {

using json = nlohmann::json;
using Calls = std::vector<std::vector<std::string>>;

const std::vector<std::string> DEVICES = {"devices"};
const std::vector<std::string> MODEL = on_device({"shell", "getprop", "ro.product.model"});
std::vector<std::string> probe(size_t i) {
  return on_device({"shell", "[ -d \"" + QUEST_PATHS[i] + "\" ] && echo yes"});
}
// A device that has just become ready has its folder put in order: what ended copies of the
// program on this computer left is looked for (none here), maps left aside put back and
// removals kept past their time removed.
std::vector<std::string> leftovers(size_t i) {
  return on_device({"shell", marked_names_command(QUEST_PATHS[i], host_mark())});
}
std::vector<std::string> tidy(size_t i) {
  return on_device(
      {"shell", tidy_asides_command(QUEST_PATHS[i], staging_owner(), ended_moves_asides(), false) +
                    "; " + sweep_removed_command(QUEST_PATHS[i])});
}

// The calls with the model queries taken out, and how many there were: the model query runs
// beside the folder probes, so its place among them is not fixed.
struct Beside {
  Calls calls;
  int models = 0;
  bool operator==(const Beside&) const = default;
};
Beside beside_model(const Calls& calls) {
  Beside b;
  for (const auto& c : calls) {
    if (c == MODEL) {
      ++b.models;
    } else {
      b.calls.push_back(c);
    }
  }
  return b;
}
void PrintTo(const Beside& b, std::ostream* os) {
  *os << b.models << " model queries beside " << ::testing::PrintToString(b.calls);
}

// A reply about the one listed device `serial`: `reply` with that device's serial and entry.
json about_one(json reply, const std::string& serial, const std::string& device_state) {
  json entry{{"serial", serial}, {"state", device_state}, {"wifi", false}};
  if (reply.contains("model")) entry["model"] = reply["model"];
  reply["serial"] = serial;
  reply["devices"] = json::array({entry});
  return reply;
}
const json NO_DEVICES = json::array();

class Status : public ServiceFixture {
 protected:
  json status() {
    auto res = client().Get("/api/quest/status");
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    return json::parse(res->body);
  }
};

TEST_F(Status, ReadyHeadsetWithSongCore) {
  ready_headset("  Quest 3\r\n");
  make_target(0);
  EXPECT_EQ(status(), about_one({{"state", "ok"}, {"model", "Quest 3"}}, SERIAL, "ok"));
  EXPECT_EQ(beside_model(raw_adb_calls()), (Beside{{DEVICES, probe(0), leftovers(0), tidy(0)}, 1}));
  // Once only while it stays ready.
  status();
  EXPECT_EQ(raw_adb_calls().size(), 8u);
}

TEST_F(Status, OnlyTheSecondFolderExists) {
  ready_headset();
  make_target(1);
  EXPECT_EQ(status(), about_one({{"state", "ok"}, {"model", "Quest 3"}}, SERIAL, "ok"));
  EXPECT_EQ(beside_model(raw_adb_calls()),
            (Beside{{DEVICES, probe(0), probe(1), leftovers(1), tidy(1)}, 1}));
}

TEST_F(Status, NoModsKeepsTheModelAndAnEmptyModelIsStillAnAnswer) {
  ready_headset(" \n\t");
  EXPECT_EQ(status(), about_one({{"state", "no_mods"}, {"model", ""}}, SERIAL, "ok"));
  EXPECT_EQ(beside_model(raw_adb_calls()), (Beside{{DEVICES, probe(0), probe(1)}, 1}));
}

// The model query waits here until a folder probe has started: it can answer only when it
// runs beside the probes, never when they run after it.
TEST_F(Status, TheModelQueryRunsBesideTheFolderProbes) {
  ready_headset();
  make_target(1);
  scenario("await_getprop", "probe");
  EXPECT_EQ(status(), about_one({{"state", "ok"}, {"model", "Quest 3"}}, SERIAL, "ok"));
  // And the probes wait for no model query either.
  std::filesystem::remove(headset() / "await_getprop");
  std::filesystem::remove(headset() / "started_getprop");
  scenario("await_probe", "getprop");
  EXPECT_EQ(status(), about_one({{"state", "ok"}, {"model", "Quest 3"}}, SERIAL, "ok"));
}

TEST_F(Status, DeviceStatesStopAfterTheDeviceList) {
  struct Case {
    std::string devices, state;
  };
  for (const auto& c :
       std::vector<Case>{{"List of devices attached\n\n", "none"},
                         {"List of devices attached\nX\tunauthorized\n", "unauthorized"},
                         {"List of devices attached\nX\toffline\n", "offline"},
                         {"List of devices attached\nX\n", "offline"}}) {
    std::filesystem::remove(headset() / "log");
    scenario("devices", c.devices);
    const json want = c.state == "none" ? json{{"state", "none"}, {"devices", NO_DEVICES}}
                                        : about_one({{"state", c.state}}, "X", c.state);
    EXPECT_EQ(status(), want) << c.devices;
    EXPECT_EQ(raw_adb_calls(), (Calls{DEVICES})) << c.devices;
  }
}

TEST_F(Status, NoToolIsNoAdbWithNothingStarted) {
  const char* old = getenv("PATH");
  std::string saved = old ? old : "";
  // The environment changes only while no thread of the service runs: setenv is not safe
  // beside a getenv on another thread.
  stop();
  setenv("PATH", (dir_.path() / "empty").c_str(), 1);
  start({});
  std::filesystem::remove(base() / "bin" / "adb");
  auto s = status();
  stop();
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(s, json({{"state", "no_adb"}, {"devices", NO_DEVICES}}));
  EXPECT_FALSE(std::filesystem::exists(headset() / "log"));
}

TEST_F(Status, SlowDeviceListIsNone) {
  start([](ServiceOptions& o) { o.adb_timeout = std::chrono::milliseconds(300); });
  ready_headset();
  scenario("delay_devices", "5");
  EXPECT_EQ(status(), json({{"state", "none"}, {"devices", NO_DEVICES}}));
}

// The model says nothing about readiness: a model query that outlasts its limit leaves the
// model empty. A folder probe that does is the generic 500.
TEST_F(Status, SlowModelQueryGivesAnEmptyModelAndASlowProbeAStatusFailure) {
  // A limit every quick command meets even on a busy machine, for commands that would take
  // far longer (ended at the limit).
  start([](ServiceOptions& o) { o.adb_timeout = std::chrono::milliseconds(1500); });
  ready_headset();
  make_target(0);
  scenario("delay_getprop", "60");
  json entry{{"serial", SERIAL}, {"state", "ok"}, {"wifi", false}};  // no model: it failed
  EXPECT_EQ(
      status(),
      json(
          {{"state", "ok"}, {"model", ""}, {"serial", SERIAL}, {"devices", json::array({entry})}}));
  EXPECT_EQ(beside_model(raw_adb_calls()), (Beside{{DEVICES, probe(0), leftovers(0), tidy(0)}, 1}))
      << "the model is asked once";
  std::filesystem::remove(headset() / "delay_getprop");

  scenario("delay_probe", "60");
  auto res = client().Get("/api/quest/status");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(res->body),
            json({{"error_code", "status_failed"}, {"error", "adb timed out"}}));
  EXPECT_FALSE(res->has_header("EXCEPTION_WHAT"));
  std::filesystem::remove(headset() / "delay_probe");
  // The service goes on serving.
  EXPECT_EQ(client().Get("/api/quest/status")->status, 200);
}

TEST_F(Status, ConcurrentRequestsRunSideBySide) {
  ready_headset();
  make_target(0);
  scenario("delay_devices", "1");
  scenario("mark", "");
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([this] { EXPECT_EQ(client().Get("/api/quest/status")->status, 200); });
  }
  for (auto& t : threads) t.join();
  // Every device list started before the first one ended.
  std::ifstream in(headset() / "mark");
  int started = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "devices start") ++started;
    if (line == "devices end") break;
  }
  EXPECT_EQ(started, 6);
}

TEST_F(Status, StatusDoesNotWaitBehindStalledConnections) {
  // Connections that never finish their request hold their threads; a status request still
  // gets a thread of its own at once, however many there are.
  ready_headset();
  make_target(0);
  std::vector<RawConnection> stalled;
  for (int i = 0; i < 40; ++i) {
    stalled.emplace_back(port_);
    stalled.back().send("GET /api/quest/status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  auto c = client();
  c.set_read_timeout(3, 0);
  auto res = c.Get("/api/quest/status");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

}  // namespace
}  // namespace vxp::testing
