/*
 * Checks how the bridge finds the adb tool, runs it and reads its answers, from the words of a
 * device list up to the choice of a target folder. Where a process would start, a scripted
 * FakeRunner usually returns or throws the result and records the arguments and limits it was
 * given, so a test can also assert how many commands ran. Tools are files put under the bundled
 * bin folder or the PATH folder, and a test that expects a run puts one there first. One test uses
 * the system runner, because it needs a real failure to start.
 */
#include "headset/adb.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "base/path_search.h"
#include "base/text.h"
#include "bridge_fixture.h"

namespace vxp {
namespace {

using namespace std::chrono_literals;
using testing::BridgeTest;
using testing::FakeRunner;

struct ListCase {
  const char* why;
  std::string output;
  DeviceState state;
};

TEST(DeviceStateFromList, Table) {
  // The rows fix the reading rule: the first line that is not blank is dropped as the header
  // whatever it says, and the next one that is not blank decides alone. So
  // "A\tdevice\nB\tunauthorized\n" loses A and gives unauthorized from B. Only the exact word
  // "device" in the second field means ok; a missing or unknown word counts as offline.
  const std::vector<ListCase> cases = {
      {"nothing", "", DeviceState::none},
      {"white space only", " \n\t\n  ", DeviceState::none},
      {"header only", "List of devices attached\n\n", DeviceState::none},
      {"one ready", "List of devices attached\n1WMHH\tdevice\n\n", DeviceState::ok},
      {"unauthorized", "List of devices attached\n1WMHH\tunauthorized\n",
       DeviceState::unauthorized},
      {"offline", "List of devices attached\n1WMHH\toffline\n", DeviceState::offline},
      {"any other word", "List of devices attached\n1WMHH\tbootloader\n", DeviceState::offline},
      {"serial alone", "List of devices attached\n1WMHH\n", DeviceState::offline},
      {"letter case differs", "List of devices attached\n1WMHH\tDevice\n", DeviceState::offline},
      {"blank lines before the header", "\n\n  \nList of devices attached\nX\tdevice\n",
       DeviceState::ok},
      {"blank lines between devices", "List\n\n   \nX\tunauthorized\n\nY\tdevice\n",
       DeviceState::unauthorized},
      {"first decides: unauthorized then device", "L\nA\tunauthorized\nB\tdevice\n",
       DeviceState::unauthorized},
      {"first decides: device then anything", "L\nA\tdevice\nB\toffline\n", DeviceState::ok},
      {"no header loses the first device", "A\tdevice\n", DeviceState::none},
      {"no header, second line decides", "A\tdevice\nB\tunauthorized\n", DeviceState::unauthorized},
      {"fields split at runs of white space", "L\n  A   \t  device  extra\n", DeviceState::ok},
      {"CR LF already read as LF", "L\nA\tdevice\n", DeviceState::ok},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device_state_from_list(c.output), c.state) << c.why;
  }
}

TEST_F(BridgeTest, NoToolAnywhereIsNoAdbAndStartsNothing) {
  // The script fails the test if it is ever called, so a run without a tool must throw before it
  // reaches the runner.
  FakeRunner runner([](auto&) -> ProcessResult {
    ADD_FAILURE() << "nothing may start";
    return {};
  });
  HeadsetBridge bridge(runner, base());
  EXPECT_FALSE(bridge.tool());
  EXPECT_EQ(bridge.device_state(), DeviceState::no_adb);
  EXPECT_THROW(bridge.run({"devices"}), AdbStartError);
  EXPECT_TRUE(runner.calls().empty());
}

TEST_F(BridgeTest, BundledToolWinsOverPathAndExistenceAloneCounts) {
  // With the tool on PATH only, the first check shows the fallback; adding the bundled one then
  // shows, on the same bridge, which of the two wins.
  put_tool(path_dir() / "adb");
  FakeRunner runner([](auto&) { return ProcessResult{}; });
  HeadsetBridge bridge(runner, base());
  EXPECT_EQ(bridge.tool(), path_dir() / "adb");

  // Even a bundled entry that cannot run is the tool.
  put_tool(base() / "bin" / "adb", 0644);
  EXPECT_EQ(bridge.tool(), base() / "bin" / "adb");
}

TEST_F(BridgeTest, PathSearchSkipsEntriesThatCannotRun) {
  // A folder named adb and a file without execute permission both come before the runnable file,
  // so a search that tested for existence alone would stop too early.
  std::filesystem::create_directories(path_dir() / "adb-folder" / "adb");
  put_tool(dir_.path() / "first" / "adb", 0644);
  put_tool(dir_.path() / "second" / "adb");
  setenv("PATH",
         ((dir_.path() / "adb-folder").string() + ":" + (dir_.path() / "first").string() + ":" +
          (dir_.path() / "second").string())
             .c_str(),
         1);
  EXPECT_EQ(find_on_path("adb"), dir_.path() / "second" / "adb");
}

TEST_F(BridgeTest, LooksTheToolUpAnewForEveryRun) {
  FakeRunner runner([](auto&) { return ProcessResult{}; });
  HeadsetBridge bridge(runner, base());
  EXPECT_EQ(bridge.device_state(), DeviceState::no_adb);
  put_tool(path_dir() / "adb");
  bridge.run({"devices"});
  std::filesystem::remove(path_dir() / "adb");
  EXPECT_EQ(bridge.device_state(), DeviceState::no_adb);
  // Only the run in the middle reached the runner: both state queries found no tool and started
  // nothing, which also shows that the path found in between was not kept.
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0][0], (path_dir() / "adb").string());
}

TEST_F(BridgeTest, RunsTheToolWithTheArgumentsAndLimits) {
  put_tool(path_dir() / "adb");
  FakeRunner runner([](auto&) { return ProcessResult{0, "out", "err"}; });
  // The third argument is the limit for runs that name none: the first run gets these 7 s, the
  // second its own 300 s.
  HeadsetBridge bridge(runner, base(), 7s);
  auto r = bridge.run({"shell", "rm -rf '/x y'"});
  bridge.run({"push", "a", "b"}, 300s);
  EXPECT_EQ(r.std_out, "out");
  EXPECT_EQ(r.std_err, "err");
  const std::string tool = (path_dir() / "adb").string();
  EXPECT_EQ(runner.calls(), (std::vector<std::vector<std::string>>{{tool, "shell", "rm -rf '/x y'"},
                                                                   {tool, "push", "a", "b"}}));
  EXPECT_EQ(runner.timeouts(), (std::vector<std::chrono::milliseconds>{7s, 300s}));
}

TEST_F(BridgeTest, FailedDeviceListsAreNone) {
  put_tool(path_dir() / "adb");
  struct Case {
    const char* why;
    FakeRunner::Script script;
    DeviceState state;
  };
  const std::vector<Case> cases = {
      {"time-out", [](auto&) -> ProcessResult { throw ProcessTimeout("slow"); }, DeviceState::none},
      {"start failure", [](auto&) -> ProcessResult { throw ProcessStartError("no"); },
       DeviceState::none},
      {"other failure", [](auto&) -> ProcessResult { throw std::runtime_error("x"); },
       DeviceState::none},
      {"non-zero exit still read",
       [](auto&) {
         // Exit code and error text do not matter as long as standard output holds a list, so A
         // still counts as ready.
         return ProcessResult{1, "List\nA\tdevice\n", "boom"};
       },
       DeviceState::ok},
      {"stderr is not read",
       [](auto&) {
         return ProcessResult{0, "List\n", "A\tdevice\n"};
       },
       DeviceState::none},
  };
  for (const auto& c : cases) {
    FakeRunner runner(c.script);
    HeadsetBridge bridge(runner, base());
    EXPECT_EQ(bridge.device_state(), c.state) << c.why;
    // Exactly one call even after a failure: the device list is not retried.
    EXPECT_EQ(runner.calls().size(), 1u) << c.why;
  }
}

TEST_F(BridgeTest, UnrunnableBundledToolIsNoneAndPathIsNotTried) {
  put_tool(base() / "bin" / "adb", 0644);
  put_tool(path_dir() / "adb");
  // The bundled file lacks execute permission, so starting it fails for real. The result is none,
  // not no_adb, because a tool was found, and the runnable one on PATH does not replace it.
  HeadsetBridge bridge(system_runner(), base());
  EXPECT_EQ(bridge.device_state(), DeviceState::none);
}

TEST_F(BridgeTest, TimeoutsAndStartFailuresOfARunAreTheirOwnKinds) {
  put_tool(path_dir() / "adb");
  // Unlike device_state(), which turns both failures into none, run() passes them on as separate
  // exception types, so callers can tell a slow tool from one that never started.
  FakeRunner slow([](auto&) -> ProcessResult { throw ProcessTimeout("slow"); });
  EXPECT_THROW(HeadsetBridge(slow, base()).run({"x"}), AdbTimeout);
  FakeRunner broken([](auto&) -> ProcessResult { throw ProcessStartError("no"); });
  EXPECT_THROW(HeadsetBridge(broken, base()).run({"x"}), AdbStartError);
}

struct TargetCase {
  const char* why;
  std::vector<std::string> probe_outputs;  // one per probe, in order
  std::optional<std::string> target;
  size_t probes;
};

TEST_F(BridgeTest, FindTargetProbesInOrderAndStopsAtTheFirst) {
  put_tool(path_dir() / "adb");
  const std::vector<TargetCase> cases = {
      {"first exists", {"yes\n"}, QUEST_PATHS[0], 1},
      {"second exists", {"", "yes\n"}, QUEST_PATHS[1], 2},
      {"neither", {"", ""}, std::nullopt, 2},
      {"yes inside other text", {"oh yes indeed"}, QUEST_PATHS[0], 1},
      {"other text only", {"no", "nope"}, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    // Counts the probes of one case, so it must start at zero for each. Every probe also exits
    // with 1, which shows that the "yes" in the output decides and not the exit code.
    size_t i = 0;
    FakeRunner runner([&](auto&) { return ProcessResult{1, c.probe_outputs.at(i++), ""}; });
    HeadsetBridge bridge(runner, base());
    EXPECT_EQ(bridge.find_target(), c.target) << c.why;
    auto calls = runner.calls();
    // Stops here on a wrong count, since the loop below uses the call's position as an index into
    // QUEST_PATHS.
    ASSERT_EQ(calls.size(), c.probes) << c.why;
    for (size_t k = 0; k < calls.size(); ++k) {
      EXPECT_EQ(calls[k],
                (std::vector<std::string>{(path_dir() / "adb").string(), "shell",
                                          "[ -d \"" + QUEST_PATHS[k] + "\" ] && echo yes"}));
    }
  }
}

TEST_F(BridgeTest, FindTargetLetsATimeoutPass) {
  put_tool(path_dir() / "adb");
  FakeRunner runner([](auto&) -> ProcessResult { throw ProcessTimeout("slow"); });
  // A probe that timed out must not pass for a missing folder, which would give an empty target
  // instead of an error.
  EXPECT_THROW(HeadsetBridge(runner, base()).find_target(), AdbTimeout);
}

TEST(Trim, RemovesWhiteSpaceAndLineBreaksAtBothEnds) {
  // The space inside "Quest 3" stays; only the ends are cut.
  EXPECT_EQ(trim("  \n Quest 3 \r\n\t"), "Quest 3");
  EXPECT_EQ(trim(" \n "), "");
}

}  // namespace
}  // namespace vxp
