#include "desktop/app_window.h"

#include <atomic>
#include <system_error>

#include "base/utf8_path.h"

namespace vxp {

namespace fs = std::filesystem;

std::vector<std::string> app_browser_args(const WindowSpec& look, const fs::path& profile,
                                          bool private_mode) {
  std::vector<std::string> args = {
      "--app=" + look.url,
      "--window-size=" + std::to_string(look.width) + "," + std::to_string(look.height),
      // A profile of its own: the window is a process of its own that ends when the window
      // closes (with the user's profile it would be handed to a running browser at once),
      // and the page's storage persists there.
      "--user-data-dir=" + utf8_of(profile),
      "--no-first-run",
      "--no-default-browser-check",
  };
  if (private_mode) args.push_back("--incognito");
  return args;
}

namespace {

class AppWindow final : public Window {
 public:
  void define(const WindowSpec& look) override {
    browser_ = find_app_browser();
    if (!browser_) throw WindowError("no Edge, Chrome or Chromium to open the window with");
    look_ = look;
  }

  void start(const std::function<void()>& on_start, bool private_mode,
             const std::optional<fs::path>& storage) override {
    if (!browser_) throw WindowError("the window was not defined");
    // Without a storage folder the profile still must be the program's own.
    const fs::path profile = storage ? *storage : fs::temp_directory_path() / "vexmoor-push-app";
    std::vector<std::string> argv{utf8_of(*browser_)};
    for (auto& a : app_browser_args(look_, profile, private_mode)) argv.push_back(a);
    on_start();
    const int status = run_until_exit(argv);
    if (status != 0) {
      throw WindowError("the browser window ended with status " + std::to_string(status));
    }
  }

  // The window is another program's: starting the browser again would open a second window
  // rather than raise this one, so a later launch leaves it where it is.
  void present() override {}

 private:
  std::optional<fs::path> browser_;
  WindowSpec look_;
};

class FirstThatDefines final : public Window {
 public:
  FirstThatDefines(std::unique_ptr<Window> first, std::unique_ptr<Window> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  void define(const WindowSpec& look) override {
    try {
      first_->define(look);
      chosen_ = first_.get();
      return;
    } catch (const WindowError& e) {
      first_failure_ = e.what();
    }
    try {
      second_->define(look);
      chosen_ = second_.get();
    } catch (const WindowError& e) {
      throw WindowError(first_failure_ + "; " + e.what());
    }
  }

  // A failure of the second names the first's too: it is why the second was tried.
  void start(const std::function<void()>& on_start, bool private_mode,
             const std::optional<fs::path>& storage) override {
    if (!chosen_) throw WindowError("the window was not defined");
    if (chosen_.load() == first_.get()) return first_->start(on_start, private_mode, storage);
    try {
      second_->start(on_start, private_mode, storage);
    } catch (const WindowError& e) {
      throw WindowError(first_failure_ + "; " + e.what());
    }
  }

  // From any thread, as the chosen window's own present is.
  void present() override {
    if (Window* w = chosen_.load()) w->present();
  }

 private:
  std::unique_ptr<Window> first_, second_;
  std::atomic<Window*> chosen_{nullptr};  // set on the main thread, read by present()
  std::string first_failure_;
};

}  // namespace

std::unique_ptr<Window> make_app_window() {
  return std::make_unique<AppWindow>();
}

std::unique_ptr<Window> first_that_defines(std::unique_ptr<Window> first,
                                           std::unique_ptr<Window> second) {
  return std::make_unique<FirstThatDefines>(std::move(first), std::move(second));
}

}  // namespace vxp
