// Several attached devices: reading adb's list, the device a request speaks to, and every
// device command naming it.
#include <gtest/gtest.h>

#include <map>

#include "bridge_fixture.h"
#include "headset/adb.h"
#include "headset/device_list.h"
#include "headset/map_copy.h"

namespace vxp {
namespace {

using namespace std::chrono_literals;
using testing::BridgeTest;
using testing::FakeRunner;
using Calls = std::vector<std::vector<std::string>>;

TEST(ParseDeviceList, SerialsAndWordsInListOrder) {
  // The first word of a line is the serial, with its port if it has one, and the second is the
  // state word. Further words such as "extra", blank lines and the indented heading are dropped.
  const auto got = parse_device_list(
      "\n  List of devices attached\n1WMHH\tdevice\n\n  192.168.1.5:5555   unauthorized extra\n"
      "lonely\n");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].serial, "1WMHH");
  EXPECT_EQ(got[0].word, "device");
  EXPECT_EQ(got[1].serial, "192.168.1.5:5555");
  EXPECT_EQ(got[1].word, "unauthorized");
  // A line of one word still counts as a device, with an empty state word.
  EXPECT_EQ(got[2].serial, "lonely");
  EXPECT_EQ(got[2].word, "");
  EXPECT_TRUE(parse_device_list("List of devices attached\n\n").empty());
}

TEST(PickDevice, Table) {
  auto ready = [](const char* serial, std::optional<std::string> model) {
    return DeviceInfo{serial, DeviceState::ok, std::move(model)};
  };
  // Devices that are not ready carry no model here, as in the lists the bridge gives.
  auto waiting = [](const char* serial, DeviceState state) {
    return DeviceInfo{serial, state, std::nullopt};
  };
  struct Case {
    const char* why;
    std::vector<DeviceInfo> devices;
    // An index into `devices`, empty only when nothing is listed.
    std::optional<size_t> picked;
  };
  // Together the cases fix the order of the rule: the first ready device whose model starts with
  // "Quest", else the first ready one, else the first listed. In the phone, offline and tablet
  // case the offline device at 0 is passed over and the phone at 1 wins.
  const std::vector<Case> cases = {
      {"nothing listed", {}, std::nullopt},
      {"one device, whatever its state", {waiting("A", DeviceState::unauthorized)}, 0},
      {"a Quest after a phone", {ready("P", "Pixel 7"), ready("Q", "Quest 3")}, 1},
      {"the first of two Quests", {ready("Q1", "Quest Pro"), ready("Q2", "Quest 3")}, 0},
      {"no Quest: the first ready",
       {waiting("U", DeviceState::offline), ready("P", "Pixel 7"), ready("T", "Tablet")},
       1},
      {"a model that only holds Quest later", {ready("P", "Meta Quest"), ready("Q", "Quest 2")}, 1},
      {"letter case counts", {ready("P", "quest 3"), ready("Q", "Quest 3")}, 1},
      {"an unknown model is no Quest", {ready("A", std::nullopt), ready("Q", "Quest 3")}, 1},
      {"an unauthorized Quest is not ready",
       {waiting("Q", DeviceState::unauthorized), ready("P", "Pixel")},
       1},
      {"none ready: the first listed",
       {waiting("A", DeviceState::unauthorized), waiting("B", DeviceState::offline)},
       0},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_device(c.devices), c.picked) << c.why;
}

// A scripted adb: `adb devices` prints `list`; the model query prints the device's model
// from `models` (a missing entry times out); everything else prints "yes".
FakeRunner::Script scripted(std::string list, std::map<std::string, std::string> models) {
  // The list and the models are captured by value, because the script runs long after this
  // function has returned.
  return [list, models](const std::vector<std::string>& argv) -> ProcessResult {
    if (argv[1] == "devices") return {0, list, ""};
    // Matches adb, -s, the serial, shell, getprop and the property: six words, with the serial at
    // index 2. The size is tested first so that index 4 exists.
    if (argv.size() == 6 && argv[1] == "-s" && argv[4] == "getprop") {
      auto it = models.find(argv[2]);
      if (it == models.end()) throw ProcessTimeout("slow");
      // The line break is what getprop prints after its value. The tests expect the bare model, so
      // the bridge has to strip it.
      return {0, it->second + "\n", ""};
    }
    // The folder test sent by find_target() echoes "yes" when the folder exists, so the first of
    // QUEST_PATHS is found.
    return {0, "yes\n", ""};
  };
}

// Puts an adb on the test's PATH and builds the command lines expected of it. The file only has to
// be found; the answers come from the FakeRunner.
class DeviceChoice : public BridgeTest {
 protected:
  void SetUp() override {
    // Has to be called by hand because this override hides it. Without it PATH would keep the
    // machine's own folders, and an adb found there would not match the path in cmd().
    BridgeTest::SetUp();
    put_tool(path_dir() / "adb");
  }
  // Expected calls start with the tool's full path, since the bridge runs the adb it looked up and
  // not the bare name.
  std::vector<std::string> cmd(std::vector<std::string> args) const {
    args.insert(args.begin(), (path_dir() / "adb").string());
    return args;
  }
  // Has the same six-word shape that scripted() answers with a model, so the two must change
  // together.
  std::vector<std::string> model_query(const std::string& serial) const {
    return cmd({"-s", serial, "shell", "getprop", "ro.product.model"});
  }
};

TEST_F(DeviceChoice, TheRuleAndTheRequestsChoice) {
  const std::string three =
      "List of devices attached\nPHONE\tdevice\nQPRO\tunauthorized\nQUEST\tdevice\n";
  const std::map<std::string, std::string> models = {{"PHONE", "Pixel 7"}, {"QUEST", "Quest 3"}};
  struct Case {
    const char* why;
    std::string list;
    // Empty leaves the choice to the rule. A serial is taken as it is, even if it is not listed:
    // "GONE" keeps its name with state none, and no other device steps in.
    std::optional<std::string> wanted;
    DeviceState state;
    std::optional<std::string> serial;
    std::vector<std::string> models_read;  // the model queries made while choosing
  };
  const std::vector<Case> cases = {
      {"one device: no model query",
       "L\nONLY\tdevice\n",
       std::nullopt,
       DeviceState::ok,
       "ONLY",
       {}},
      {"several: the ready Quest",
       three,
       std::nullopt,
       DeviceState::ok,
       "QUEST",
       {"PHONE", "QUEST"}},
      {"asked for the phone", three, "PHONE", DeviceState::ok, "PHONE", {}},
      {"asked for the unauthorized one", three, "QPRO", DeviceState::unauthorized, "QPRO", {}},
      {"asked for one that is gone", three, "GONE", DeviceState::none, "GONE", {}},
      {"nothing attached", "L\n", std::nullopt, DeviceState::none, std::nullopt, {}},
      {"a model query that fails: no Quest, still the first ready",
       "L\nSLOW\tdevice\nPHONE\tdevice\n",
       std::nullopt,
       DeviceState::ok,
       "SLOW",
       {"SLOW", "PHONE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A new runner for each case, so its record of calls starts empty.
    FakeRunner runner(scripted(c.list, models));
    auto bridge = HeadsetBridge(runner, base()).for_device(c.wanted);
    // The state cannot be known without adb's list, so it is asked for first and the serial is
    // read from the choice already made.
    EXPECT_EQ(bridge.device_state(), c.state);
    EXPECT_EQ(bridge.serial(), c.serial);
    // The whole record is compared, so the list must be read just once although two questions were
    // asked. For the ready Quest that makes three calls: the list, then the models of PHONE and
    // QUEST, but not of the unauthorized QPRO.
    Calls want{cmd({"devices"})};
    for (const auto& s : c.models_read) want.push_back(model_query(s));
    EXPECT_EQ(runner.calls(), want);
  }
}

TEST_F(DeviceChoice, EveryDeviceCommandNamesTheDeviceAndTheListDoesNot) {
  FakeRunner runner(
      scripted("L\nPHONE\tdevice\nQUEST\tdevice\n", {{"PHONE", "Pixel 7"}, {"QUEST", "Quest 3"}}));
  auto bridge = HeadsetBridge(runner, base()).for_device(std::nullopt);
  // Not chosen yet: the first device command chooses first.
  EXPECT_EQ(bridge.find_target(), QUEST_PATHS[0]);
  // The model was read while choosing. The calls compared below hold no second query for it.
  EXPECT_EQ(bridge.model(), "Quest 3");
  // The path with a space must stay one argument, and the device's name goes in before the
  // command.
  bridge.run({"push", "a b", "/sdcard/x"});
  EXPECT_EQ(runner.calls(),
            (Calls{cmd({"devices"}), model_query("PHONE"), model_query("QUEST"),
                   cmd({"-s", "QUEST", "shell", "[ -d \"" + QUEST_PATHS[0] + "\" ] && echo yes"}),
                   cmd({"-s", "QUEST", "push", "a b", "/sdcard/x"})}));
}

TEST_F(DeviceChoice, ANamedCopySpeaksToItsDeviceWithoutReadingTheList) {
  FakeRunner runner(scripted("L\nPHONE\tdevice\nQUEST\tdevice\n", {}));
  // A named copy starts out with its device settled. Nothing checks that the serial is attached,
  // and the script knows no models, so a query for one would time out.
  auto bridge = HeadsetBridge(runner, base()).named("QUEST");
  EXPECT_EQ(bridge.serial(), "QUEST");
  EXPECT_EQ(bridge.find_target(), QUEST_PATHS[0]);
  bridge.run({"shell", "rm -rf /sdcard/x"});
  // Just the two commands: neither the list nor a model query comes before them.
  EXPECT_EQ(runner.calls(),
            (Calls{cmd({"-s", "QUEST", "shell", "[ -d \"" + QUEST_PATHS[0] + "\" ] && echo yes"}),
                   cmd({"-s", "QUEST", "shell", "rm -rf /sdcard/x"})}));
}

// The copy runs with the runner's further options: it names the device all the same, and it
// has a stall limit only where its output can go to a terminal (through a pipe adb reports no
// progress, so silence there says nothing).
TEST_F(DeviceChoice, TheCopyNamesTheDeviceAndItsLimitsFitTheRunner) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    FakeRunner runner(scripted("L\nPHONE\tdevice\nQUEST\tdevice\n",
                               {{"PHONE", "Pixel 7"}, {"QUEST", "Quest 3"}}));
    runner.terminal = terminal;
    auto bridge = HeadsetBridge(runner, base()).for_device(std::nullopt);
    // The second number is the total of the sizes in the list, and the time limit expected below
    // is worked out from it.
    const FolderFiles files{{{"song.egg", 2'000'000}}, 2'000'000};
    const CopyLimits limits;
    copy_map(bridge, "/tmp/m", "/sdcard/s", files, limits, nullptr);
    // Only the last call is the copy; the list and the two model queries that chose the device
    // come before it.
    EXPECT_EQ(runner.calls().back(), cmd({"-s", "QUEST", "push", "/tmp/m", "/sdcard/s"}));
    const RunOptions o = runner.options().back();
    // The copy asks for terminal output in both rounds, and whether there is a terminal is for the
    // runner to say.
    EXPECT_TRUE(o.output_to_terminal);
    // The overall limit holds in both rounds, so a copy through a pipe, which has no stall limit,
    // still has an end.
    EXPECT_EQ(o.timeout, limits.ceiling(files.total));
    EXPECT_EQ(o.idle_timeout, terminal ? limits.stall : 0ms);
  }
}

TEST_F(DeviceChoice, TheListCarriesModelsOfReadyDevicesOnly) {
  FakeRunner runner(scripted("L\nQUEST\tdevice\nQPRO\tunauthorized\nSLOW\tdevice\nOFF\toffline\n",
                             {{"QUEST", "Quest 3"}}));
  // Choosing by serial reads no models, so those checked below are read for the list itself.
  auto bridge = HeadsetBridge(runner, base()).for_device("QPRO");
  ASSERT_EQ(bridge.device_state(), DeviceState::unauthorized);
  const auto& devices = bridge.devices();
  // Stops the test here if the count is wrong, since the checks below index up to 3.
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[0].model, "Quest 3");
  EXPECT_EQ(devices[1].model, std::nullopt);
  // A query that times out costs that device its model only. The device stays in the list and the
  // others keep theirs.
  EXPECT_EQ(devices[2].model, std::nullopt) << "its query timed out";
  EXPECT_EQ(devices[3].model, std::nullopt);
  EXPECT_EQ(devices[3].state, DeviceState::offline);
}

TEST_F(DeviceChoice, TheServicesOwnBridgeStaysUnchosen) {
  FakeRunner runner(scripted("L\nQUEST\tdevice\n", {{"QUEST", "Quest 3"}}));
  HeadsetBridge shared(runner, base());
  // for_device() gives a bridge of its own. What it chooses must not reach `shared`, or one
  // request's device would carry over into the next.
  auto one = shared.for_device(std::nullopt);
  ASSERT_EQ(one.device_state(), DeviceState::ok);
  EXPECT_EQ(one.serial(), "QUEST");
  EXPECT_EQ(shared.serial(), std::nullopt);
  // The request's serial is known at once, although the list holds only QUEST.
  EXPECT_EQ(shared.for_device("OTHER").serial(), "OTHER");
}

}  // namespace
}  // namespace vxp
