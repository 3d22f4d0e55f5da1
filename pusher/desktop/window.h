// The window toolkit seam: one native window showing a web page. The launcher knows only this
// interface; the GTK build is in window_gtk.cpp. Use from the main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vxp {

struct WindowSpec {
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string background;  // "#rrggbb", shown until the page has painted
};

// A failure of the toolkit: no display, no web engine, the engine gone while running.
class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void define(const WindowSpec& look) = 0;
  // Shows the defined window and runs its event loop on the calling thread until the window
  // is closed. `on_start` runs once when the loop starts. With `private_mode` off the page's
  // web storage persists, in `storage` when given. Any failure is thrown, even one that
  // happens after the window has been shown.
  virtual void start(const std::function<void()>& on_start, bool private_mode,
                     const std::optional<std::filesystem::path>& storage) = 0;
  // Brings the shown window to the front and gives it the focus. Safe from any thread: the
  // work is done on the window's own thread. Does nothing while no window is shown.
  virtual void present() = 0;
};

// Initialises the toolkit; without a usable display this fails quietly and make_window()'s
// window then throws WindowError from define().
void init_toolkit();

std::unique_ptr<Window> make_window();

}  // namespace vxp
