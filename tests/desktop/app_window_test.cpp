// The app-mode window's arguments and the choice between two windows (fakes, no browser).
#include "desktop/app_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/launcher.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;

// A window that records what is asked of it under its name and fails where told.
class Recorder : public Window {
 public:
  // The log is held by reference and both recorders in a test write to the same one, so it must
  // outlive them, and its order shows which window was asked first.
  Recorder(std::string name, std::vector<std::string>& log, bool define_fails, bool start_fails)
      : name_(std::move(name)), log_(log), define_fails_(define_fails), start_fails_(start_fails) {}
  void define(const WindowSpec&) override {
    // The call is logged before the throw, so a failed attempt still appears: when the first
    // window can't be defined, the log opens with "gtk define" followed by "app define".
    log_.push_back(name_ + " define");
    if (define_fails_) throw WindowError(name_ + " cannot be defined");
  }
  void start(const std::function<void()>& on_start, bool, const std::optional<fs::path>&) override {
    log_.push_back(name_ + " start");
    // Running on_start before the throw makes start_fails_ stand for a window that fails after it
    // has begun, not one that never got going.
    on_start();
    if (start_fails_) throw WindowError(name_ + " failed");
  }
  void present() override { log_.push_back(name_ + " present"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool define_fails_, start_fails_;
};

struct ChoiceCase {
  bool first_define_fails, first_start_fails, second_define_fails, second_start_fails;
  std::vector<std::string> log;
  std::string failure;  // empty: no failure
};

TEST(FirstThatDefines, UsesTheSecondOnlyWhenTheFirstCannotBeDefined) {
  const ChoiceCase cases[] = {
      {false, false, false, false, {"gtk define", "gtk start", "gtk present"}, ""},
      // A window that was defined and then fails is the caller's failure, not the second's turn.
      {false, true, false, false, {"gtk define", "gtk start"}, "gtk failed"},
      {true, false, false, false, {"gtk define", "app define", "app start", "app present"}, ""},
      {true,
       false,
       true,
       false,
       {"gtk define", "app define"},
       "gtk cannot be defined; app cannot be defined"},
      {true,
       false,
       false,
       true,
       {"gtk define", "app define", "app start"},
       "gtk cannot be defined; app failed"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    // The chooser takes ownership of both windows. The log stays outside, so it can still be read
    // whatever became of them.
    auto window = first_that_defines(
        std::make_unique<Recorder>("gtk", log, c.first_define_fails, c.first_start_fails),
        std::make_unique<Recorder>("app", log, c.second_define_fails, c.second_start_fails));
    std::string failure;
    try {
      // The first throw skips the remaining calls, which is why failing cases have shorter logs.
      // With both definitions failing, define itself throws, so neither "start" nor "present" is
      // logged, and the message joins both reasons with "; ".
      window->define(app_window("http://127.0.0.1:8766"));
      window->start([] {}, false, std::nullopt);
      window->present();
    } catch (const WindowError& e) {
      failure = e.what();
    }
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(failure, c.failure);
  }
}

TEST(FirstThatDefines, PresentBeforeAnyWindowDoesNothing) {
  std::vector<std::string> log;
  auto window = first_that_defines(std::make_unique<Recorder>("gtk", log, false, false),
                                   std::make_unique<Recorder>("app", log, false, false));
  // No define has run, so no window has been chosen yet and the call must reach neither recorder.
  window->present();
  EXPECT_TRUE(log.empty());
}

TEST(AppBrowserArgs, AppModeAtTheWindowSizeWithTheProgramsOwnProfile) {
  const auto args = app_browser_args(app_window("http://127.0.0.1:40001"),
                                     fs::path("/data/Vexmoor Push/webview"), false);
  // The whole vector is compared, so order and count matter too. The folder's space needs no
  // quoting because each argument is its own element.
  EXPECT_EQ(args, (std::vector<std::string>{"--app=http://127.0.0.1:40001", "--window-size=560,760",
                                            "--user-data-dir=/data/Vexmoor Push/webview",
                                            "--no-first-run", "--no-default-browser-check"}));
  const auto incognito = app_browser_args(app_window("http://127.0.0.1:1"), "/p", true);
  // Only the last argument is checked here, so the private flag has to stay at the end of the
  // list.
  EXPECT_EQ(incognito.back(), "--incognito");
}

}  // namespace
}  // namespace vxp
