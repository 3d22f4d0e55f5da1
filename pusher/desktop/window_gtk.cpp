// GTK 3 + WebKitGTK 4.1.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <string>

#include "desktop/app_window.h"
#include "desktop/close_guard_gtk.h"
#include "desktop/file_chooser_gtk.h"
#include "desktop/file_drop_gtk.h"
#include "desktop/window.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

bool g_toolkit_ready = false;

// What the event loop's callbacks hand back to start(): they cannot throw through GTK.
struct LoopState {
  const std::function<void()>* on_start = nullptr;
  std::exception_ptr failure;
  GtkWidget* window = nullptr;
  guint idle_source = 0;
};

gboolean run_on_start(gpointer data) {
  auto* state = static_cast<LoopState*>(data);
  state->idle_source = 0;
  try {
    (*state->on_start)();
  } catch (...) {
    state->failure = std::current_exception();
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

void on_destroy(GtkWidget*, gpointer data) {
  static_cast<LoopState*>(data)->window = nullptr;
  gtk_main_quit();
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was terminated";
  }
  return "ended";
}

// The page's process is gone: the window can show nothing more, which the caller treats as
// a failure of the window.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* state = static_cast<LoopState*>(data);
  state->failure = std::make_exception_ptr(
      WindowError(std::string("the web view's process ") + termination_reason(reason)));
  // The view is still inside its own signal here; the window goes once the loop has ended.
  gtk_main_quit();
}

WebKitWebContext* make_context(bool private_mode, const std::optional<fs::path>& storage) {
  WebKitWebsiteDataManager* manager = nullptr;
  if (private_mode) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else if (storage) {
    const std::string data = storage->string();
    const std::string cache = (*storage / "cache").string();
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
  } else {
    // WebKit's own persistent folders below the user's data and cache folders.
    return WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

class GtkWebWindow : public Window {
 public:
  void define(const WindowSpec& look) override {
    if (!g_toolkit_ready) {
      const char* display = gdk_get_display_arg_name();
      throw WindowError(std::string("cannot open display") +
                        (display ? std::string(" ") + display : std::string(": none is set")));
    }
    GdkRGBA colour;
    if (!gdk_rgba_parse(&colour, look.background.c_str())) {
      throw WindowError("not a colour: " + look.background);
    }
    spec_ = look;
    background_ = colour;
    defined_ = true;
  }

  void start(const std::function<void()>& on_start, bool private_mode,
             const std::optional<fs::path>& storage) override {
    if (!defined_) throw WindowError("the window has not been defined");
    LoopState state;
    state.on_start = &on_start;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state.window = window;
    gtk_window_set_title(GTK_WINDOW(window), spec_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec_.width, spec_.height);
    GdkGeometry hints{};
    hints.min_width = spec_.min_width;
    hints.min_height = spec_.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

    WebKitWebContext* context = make_context(private_mode, storage);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    // The view paints this itself until the page does; the window's own colour never shows.
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background_);
    use_own_file_chooser(WEBKIT_WEB_VIEW(view));
    take_file_drops(WEBKIT_WEB_VIEW(view));
    gtk_container_add(GTK_CONTAINER(window), view);
    // Keys go to the page from the first: without a focus child the window picks one only
    // when it is shown, by moving focus into the page, whose own state it then depends on.
    gtk_widget_grab_focus(view);

    guard_close(window, WEBKIT_WEB_VIEW(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &state);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &state);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), spec_.url.c_str());
    gtk_widget_show_all(window);
    state.idle_source = g_idle_add(run_on_start, &state);
    shown_ = window;
    gtk_main();
    shown_ = nullptr;
    if (state.window) {
      // The loop ended on a failure with the window still up: take it down quietly.
      g_signal_handlers_disconnect_by_data(state.window, &state);
      g_signal_handlers_disconnect_by_data(view, &state);
      gtk_widget_destroy(state.window);
      gdk_display_flush(gdk_display_get_default());
    }
    if (state.idle_source) g_source_remove(state.idle_source);
    g_object_unref(context);

    if (state.failure) std::rethrow_exception(state.failure);
  }

  void present() override { g_idle_add(present_now, this); }

 private:
  static gboolean present_now(gpointer data) {
    GtkWidget* shown = static_cast<GtkWebWindow*>(data)->shown_;
    if (!shown) return G_SOURCE_REMOVE;
    // A request from another launch carries no time of a user's action; on X11 the server's
    // current time tells the window manager that this one is not old news.
    guint32 now = GDK_CURRENT_TIME;
    GdkWindow* native = gtk_widget_get_window(shown);
    if (native && GDK_IS_X11_WINDOW(native)) now = gdk_x11_get_server_time(native);
    gtk_window_present_with_time(GTK_WINDOW(shown), now);
    return G_SOURCE_REMOVE;
  }

  GtkWidget* shown_ = nullptr;  // the window while its loop runs; main thread only
  WindowSpec spec_;
  GdkRGBA background_{};
  bool defined_ = false;
};

}  // namespace

void init_toolkit() {
  // The program's name makes the window's WM_CLASS match the installed desktop entry.
  g_set_prgname("vexmoor-push");
  g_toolkit_ready = gtk_init_check(nullptr, nullptr);
}

// The app-mode browser window where WebKitGTK cannot start.
std::unique_ptr<Window> make_window() {
  return first_that_defines(std::make_unique<GtkWebWindow>(), make_app_window());
}

}  // namespace vxp
