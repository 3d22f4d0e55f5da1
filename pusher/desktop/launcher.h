// The desktop entry's flow: port, background service, readiness wait, window, and the
// browser fallback. Everything it touches comes in through Launcher, so tests can replace the
// world. Runs on the main thread.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "desktop/single_instance.h"
#include "desktop/window.h"

namespace vxp {

inline constexpr const char* APP_NAME = "Vexmoor Push";
inline constexpr const char* SERVICE_HOST = "127.0.0.1";

// The window's settings for a page address.
WindowSpec app_window(const std::string& url);

// "http://127.0.0.1:<port>".
std::string page_address(int port);

struct Launcher {
  // Claims the one instance for this user for a launch given `link`; `on_launch` may be
  // called from any thread.
  std::function<Claim(const std::string& link, OnLaunch on_launch)> claim_instance;
  // Hands a one-click link to the service, whose page queues its install.
  std::function<void(const std::string& link)> take_link;
  std::function<int()> pick_port;
  // Starts serving on the port in the background and returns at once.
  std::function<void(int port)> start_service;
  std::function<bool(const std::string& url)> wait_up;
  Window* window = nullptr;
  std::function<std::optional<std::filesystem::path>(const std::string& app_name)> web_storage_dir;
  std::function<void()> on_start;
  std::function<void(const std::string& url)> open_browser;
  // Blocks for good.
  std::function<void()> wait_forever;
  std::ostream* err = nullptr;
};

// The real world: claim_instance, pick_port, app() on a detached thread, wait_up, the given window,
// web_storage_dir, set_dock_icon, open_browser, and standard error.
Launcher system_launcher(Window& window);

// Returns at once when another instance runs (it has been asked to come to the front, and to
// take `link` when there is one), else once the window has been closed. A later launch raises
// the window, or in the browser fallback opens the page again, and its link is taken. When the
// window fails, reports it on `err`, opens the page in the browser and calls wait_forever. A
// failure before the window (no port at all, another instance that does not answer) is thrown.
void desktop_main(const Launcher& launcher, const std::string& link = "");

// Writes the failure's kind and message, then the launcher steps it arose in, innermost first.
void report_failure(std::ostream& out, const std::exception_ptr& failure);

}  // namespace vxp
