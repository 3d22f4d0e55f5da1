#include "desktop/close_guard_gtk.h"

namespace vxp {

namespace {

// A page that has not answered the question within this long is taken for gone.
constexpr gint64 ANSWER_LIMIT_US = 3 * G_USEC_PER_SEC;

constexpr const char* KEY = "vxp-close-guard";

// Lives as long as the window object (an answer may come after the window has gone: it holds
// a reference to the window until then).
struct Guard {
  GtkWidget* window = nullptr;
  bool closing = false;  // the close was allowed (or the window has gone): nothing to ask
  gint64 asked_at = 0;   // when the page was last asked and has not answered yet
};

void close_now(Guard* g) {
  g->closing = true;
  gtk_window_close(GTK_WINDOW(g->window));
}

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  auto* window = static_cast<GtkWidget*>(data);
  auto* g = static_cast<Guard*>(g_object_get_data(G_OBJECT(window), KEY));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  bool close = true;  // a page that cannot answer keeps nothing open
  if (value) {
    if (jsc_value_is_boolean(value)) close = jsc_value_to_boolean(value);
    g_object_unref(value);
  } else {
    g_error_free(error);
  }
  if (g) {
    g->asked_at = 0;
    if (close && !g->closing) close_now(g);
  }
  g_object_unref(window);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* g = static_cast<Guard*>(data);
  if (g->closing) return FALSE;
  const gint64 now = g_get_monotonic_time();
  if (g->asked_at && now - g->asked_at > ANSWER_LIMIT_US) return FALSE;
  if (!g->asked_at) {
    g->asked_at = now;
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(g->window));
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view), "window.vexmoorAskToClose ? window.vexmoorAskToClose() : true", -1,
        nullptr, nullptr, nullptr, on_answer, g_object_ref(g->window));
  }
  return TRUE;
}

void on_quit_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  close_now(static_cast<Guard*>(data));
}

}  // namespace

void guard_close(GtkWidget* window, WebKitWebView* view) {
  auto* g = new Guard{window};
  g_object_set_data_full(G_OBJECT(window), KEY, g,
                         [](gpointer p) { delete static_cast<Guard*>(p); });
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), g);
  g_signal_connect(
      window, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Guard*>(data)->closing = true; }), g);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(manager, "script-message-received::vexmoorQuit", G_CALLBACK(on_quit_message), g);
  webkit_user_content_manager_register_script_message_handler(manager, "vexmoorQuit");
}

}  // namespace vxp
