// The launcher's flow with a fake window: what the window is given, and the browser fallback.
#include "desktop/launcher.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace vxp {
namespace {

namespace fs = std::filesystem;

// The point at which the fake window throws: in define, in start before on_start is called, or in
// start after on_start and during_loop have both run.
enum class FailAt { never, define, start_before_loop, start_after_on_start };

class FakeWindow : public Window {
 public:
  // The window appends to the World's own call list, so its calls and the launcher's form one
  // sequence whose order can be compared. The World must therefore outlive the window.
  explicit FakeWindow(std::vector<std::string>& calls, FailAt fail) : calls_(calls), fail_(fail) {}
  void define(const WindowSpec& look) override {
    calls_.push_back("define");
    spec_ = look;
    if (fail_ == FailAt::define) throw WindowError("cannot open display :42");
  }
  void start(const std::function<void()>& on_start, bool private_mode,
             const std::optional<fs::path>& storage) override {
    calls_.push_back("start");
    private_mode_ = private_mode;
    storage_ = storage;
    // This is deliberately not a WindowError: the launcher has to fall back to the browser for
    // other exceptions as well. It is thrown before on_start, so "on_start" is missing from that
    // case's calls.
    if (fail_ == FailAt::start_before_loop) throw std::bad_alloc();
    on_start();
    // Runs after on_start, when the launcher counts the window as shown, so a later launch made
    // from here should raise it.
    if (during_loop) during_loop();
    if (fail_ == FailAt::start_after_on_start) throw WindowError("the web view's process crashed");
  }
  void present() override { calls_.push_back("present"); }

  std::function<void()> during_loop;  // what happens while the window is shown
  WindowSpec spec_;
  // Starts as true, the opposite of what the launcher should pass, so that EXPECT_FALSE proves
  // start really set it.
  bool private_mode_ = true;
  std::optional<fs::path> storage_;

 private:
  std::vector<std::string>& calls_;
  FailAt fail_;
};

// Records every call the launcher makes into the world, in order.
struct World {
  std::vector<std::string> calls;
  std::ostringstream err;
  std::optional<fs::path> storage = fs::path("/data/Vexmoor Push/webview");
  bool service_up = true;
  Claim claim = Claim::first;
  std::function<void()> raise;     // what a later launch reaches
  OnLaunch launch;                 // the same, with its link
  std::string claimed_with;        // the link this launch claimed with
  std::vector<std::string> links;  // handed to the service
  std::function<void()> while_waiting;

  // The callbacks capture this, and the launcher keeps the addresses of the window and of err. The
  // World must stay in place and, like the window, outlive the returned Launcher.
  Launcher launcher(Window& window) {
    Launcher l;
    // Keeps the launcher's callback so that a test can play a later launch at any moment. The
    // claim itself is not logged in calls, which lets a handed-over launch be checked as an empty
    // list.
    l.claim_instance = [this](const std::string& link, OnLaunch on_launch) {
      claimed_with = link;
      launch = on_launch;
      // A launch without a link is passed on as an empty string. The callback is copied, so raise
      // can still be called once desktop_main has returned.
      raise = [on_launch] { on_launch(""); };
      return claim;
    };
    l.take_link = [this](const std::string& link) {
      calls.push_back("link " + link);
      links.push_back(link);
    };
    l.pick_port = [this] {
      calls.push_back("pick_port");
      return 40123;
    };
    l.start_service = [this](int port) { calls.push_back("service " + std::to_string(port)); };
    l.wait_up = [this](const std::string& url) {
      calls.push_back("wait_up " + url);
      return service_up;
    };
    l.window = &window;
    l.web_storage_dir = [this](const std::string& name) {
      calls.push_back("storage " + name);
      return storage;
    };
    l.on_start = [this] { calls.push_back("on_start"); };
    l.open_browser = [this](const std::string& url) { calls.push_back("browser " + url); };
    // Unlike its real counterpart's name suggests, this returns, so desktop_main can finish and
    // the calls can be inspected. while_waiting runs first, standing for events during the wait.
    l.wait_forever = [this] {
      calls.push_back("wait_forever");
      if (while_waiting) while_waiting();
    };
    l.err = &err;
    return l;
  }
};

using Calls = std::vector<std::string>;

TEST(Launcher, ShowsThePageOnTheChosenPortWithPersistentStorage) {
  World world;
  FakeWindow window(world.calls, FailAt::never);
  desktop_main(world.launcher(window));

  // The order is the point: the service starts on the picked port and is waited for before the
  // window is defined, and the storage folder is only asked for once define has succeeded.
  EXPECT_EQ(world.calls, (Calls{"pick_port", "service 40123", "wait_up http://127.0.0.1:40123",
                                "define", "storage Vexmoor Push", "start", "on_start"}));
  const WindowSpec& s = window.spec_;
  EXPECT_EQ(s.title, "Vexmoor Push");
  EXPECT_EQ(s.url, "http://127.0.0.1:40123");
  EXPECT_EQ(std::vector<int>({s.width, s.height, s.min_width, s.min_height}),
            std::vector<int>({560, 760, 480, 640}));
  EXPECT_EQ(s.background, "#0b0d14");
  EXPECT_FALSE(window.private_mode_);
  EXPECT_EQ(window.storage_, world.storage);
  EXPECT_EQ(world.err.str(), "");
}

TEST(Launcher, OpensTheWindowEvenWhenTheServiceNeverAnswered) {
  World world;
  // wait_up now returns false. The launcher goes on regardless, so the last call is still
  // "on_start" rather than a browser fallback.
  world.service_up = false;
  FakeWindow window(world.calls, FailAt::never);
  desktop_main(world.launcher(window));
  EXPECT_EQ(world.calls.back(), "on_start");
}

TEST(Launcher, StartsWithoutAStorageFolderWhenNoneCanBeMade) {
  World world;
  world.storage.reset();
  FakeWindow window(world.calls, FailAt::never);
  // storage_ is empty by default, so it is filled first; only a start that passes no folder can
  // then make the check hold.
  window.storage_ = fs::path("not reset");
  desktop_main(world.launcher(window));
  EXPECT_EQ(window.storage_, std::nullopt);
  EXPECT_FALSE(window.private_mode_);
}

struct FallbackCase {
  const char* name;
  FailAt fail;
  const char* reported;  // kind and message of the failure
  const char* step;
  Calls tail;  // the calls from the window's definition on
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << c.name;
}

class LauncherFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(LauncherFallback, ReportsOpensTheBrowserAndWaitsForGood) {
  const auto& c = GetParam();
  World world;
  FakeWindow window(world.calls, c.fail);
  desktop_main(world.launcher(window));

  // Skips pick_port, service and wait_up, which are the same in each case. For NoDisplay the six
  // calls leave "define", the browser and "wait_forever". The offset needs changing if a call is
  // added before define.
  Calls tail(world.calls.begin() + 3, world.calls.end());
  EXPECT_EQ(tail, c.tail);
  const std::string err = world.err.str();
  EXPECT_NE(err.find("http://127.0.0.1:40123"), std::string::npos) << err;
  // The report must name the exception's type as well as its message, such as "vxp::WindowError:
  // cannot open display :42"; for std::bad_alloc just the type is checked.
  EXPECT_NE(err.find(c.reported), std::string::npos) << err;
  EXPECT_NE(err.find(std::string("while ") + c.step), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LauncherFallback,
    testing::Values(FallbackCase{"NoDisplay",
                                 FailAt::define,
                                 "vxp::WindowError: cannot open display :42",
                                 "defining the window",
                                 {"define", "browser http://127.0.0.1:40123", "wait_forever"}},
                    FallbackCase{"ToolkitStart",
                                 FailAt::start_before_loop,
                                 "std::bad_alloc",
                                 "running the window",
                                 {"define", "storage Vexmoor Push", "start",
                                  "browser http://127.0.0.1:40123", "wait_forever"}},
                    FallbackCase{"AfterTheWindowWasShown",
                                 FailAt::start_after_on_start,
                                 "vxp::WindowError: the web view's process crashed",
                                 "running the window",
                                 {"define", "storage Vexmoor Push", "start", "on_start",
                                  "browser http://127.0.0.1:40123", "wait_forever"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Launcher, AnotherInstanceRunningEndsAtOnce) {
  World world;
  world.claim = Claim::handed_over;
  FakeWindow window(world.calls, FailAt::never);
  desktop_main(world.launcher(window));
  // The claim comes before the port, the service and the window, so a launch that hands over
  // touches none of them.
  EXPECT_EQ(world.calls, Calls{});
}

TEST(Launcher, LaterLaunchesRaiseTheWindowOnlyWhileItIsShown) {
  World world;
  FakeWindow window(world.calls, FailAt::never);
  Launcher l = world.launcher(window);
  // Before the window is defined there is nothing to raise: it shows of itself shortly.
  l.wait_up = [&](const std::string&) {
    // This replacement for wait_up logs nothing, so the expected list has no "wait_up" entry. Its
    // raise comes before define and must add no "present".
    world.raise();
    return true;
  };
  window.during_loop = [&] { world.raise(); };
  desktop_main(l);
  world.raise();  // after the window has closed
  // raise was called three times, before define, during the loop and after the close, yet there is
  // one "present", from the loop.
  EXPECT_EQ(world.calls, (Calls{"pick_port", "service 40123", "define", "storage Vexmoor Push",
                                "start", "on_start", "present"}));
}

// A one-click link: the first launch's own goes to the service once it runs; a later launch's
// is taken and the window raised; a launch that hands over passes its link on.
TEST(Launcher, OneClickLinksReachTheService) {
  World world;
  FakeWindow window(world.calls, FailAt::never);
  window.during_loop = [&] { world.launch("beatsaver://2b"); };
  desktop_main(world.launcher(window), "beatsaver://1a");
  EXPECT_EQ(world.claimed_with, "beatsaver://1a");
  // The first launch's link follows the service's start but does not wait for wait_up. The later
  // link arrives inside the loop and is handed over before the window is presented.
  EXPECT_EQ(world.calls, (Calls{"pick_port", "service 40123", "link beatsaver://1a",
                                "wait_up http://127.0.0.1:40123", "define", "storage Vexmoor Push",
                                "start", "on_start", "link beatsaver://2b", "present"}));

  World later;
  later.claim = Claim::handed_over;
  FakeWindow unused(later.calls, FailAt::never);
  desktop_main(later.launcher(unused), "beatsaver://3c");
  EXPECT_EQ(later.claimed_with, "beatsaver://3c");
  EXPECT_EQ(later.calls, Calls{});
}

TEST(Launcher, InTheBrowserFallbackALaterLaunchOpensThePageAgain) {
  World world;
  FakeWindow window(world.calls, FailAt::start_after_on_start);
  // The window has already failed by now, so a raise must open the page in the browser again
  // instead of calling present on it.
  world.while_waiting = [&] { world.raise(); };
  desktop_main(world.launcher(window));
  Calls tail(world.calls.end() - 3, world.calls.end());
  EXPECT_EQ(tail, (Calls{"browser http://127.0.0.1:40123", "wait_forever",
                         "browser http://127.0.0.1:40123"}));
}

TEST(Launcher, NoPortAtAllPassesOutBeforeAnythingStarts) {
  World world;
  FakeWindow window(world.calls, FailAt::never);
  Launcher l = world.launcher(window);
  // With no port there is no address to show even in a browser, so this error leaves desktop_main
  // instead of taking the fallback. The replacement logs nothing, so an empty list means no later
  // step ran.
  l.pick_port = []() -> int { throw std::system_error(EMFILE, std::system_category(), "socket"); };
  EXPECT_THROW(desktop_main(l), std::system_error);
  EXPECT_TRUE(world.calls.empty());
}

}  // namespace
}  // namespace vxp
