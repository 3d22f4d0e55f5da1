#include <gio/gio.h>

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

#include "desktop/instance_bus.h"

namespace vxp {

struct BusInstance::Serving {
  OnLaunch on_raise;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
};

namespace {

struct Registration {
  bool available = false;
  Claim outcome = Claim::handed_over;
};

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

BusInstance::BusInstance(const std::string& app_id, OnLaunch on_raise, const std::string& link)
    : serving_(std::make_unique<Serving>()) {
  serving_->on_raise = std::move(on_raise);
  serving_->context = g_main_context_new();
  serving_->loop = g_main_loop_new(serving_->context, FALSE);
  std::promise<Registration> registered;
  auto result = registered.get_future();

  // Everything GApplication does, it does on this thread and in its own main context: the
  // bus's messages, the activate signal, and the name given up at the end.
  serving_->thread = std::thread([this, app_id, link,
                                  registered = std::move(registered)]() mutable {
    Serving& s = *serving_;
    g_main_context_push_thread_default(s.context);
    GApplication* app = g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    auto on_activate = +[](GApplication*, gpointer data) {
      const auto& raise = static_cast<Serving*>(data)->on_raise;
      if (raise) raise("");
    };
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), &s);
    // A later launch with a one-click link runs this action with it, over the bus.
    GSimpleAction* open = g_simple_action_new("open-link", G_VARIANT_TYPE_STRING);
    auto on_open = +[](GSimpleAction*, GVariant* value, gpointer data) {
      const auto& raise = static_cast<Serving*>(data)->on_raise;
      gsize length = 0;
      const gchar* text = g_variant_get_string(value, &length);
      if (raise) raise(std::string(text, std::min<gsize>(length, MAX_LINK_BYTES)));
    };
    g_signal_connect(open, "activate", G_CALLBACK(on_open), &s);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(open));
    g_object_unref(open);
    GError* error = nullptr;
    Registration r;
    // Without a session bus GApplication registers as a plain local application, without a
    // connection: nothing is unique then.
    if (g_application_register(app, nullptr, &error) && g_application_get_dbus_connection(app)) {
      r.available = true;
      if (g_application_get_is_remote(app)) {
        if (link.empty()) {
          g_application_activate(app);
        } else {
          g_action_group_activate_action(G_ACTION_GROUP(app), "open-link",
                                         g_variant_new_string(link.c_str()));
        }
        g_dbus_connection_flush_sync(g_application_get_dbus_connection(app), nullptr, nullptr);
      } else {
        r.outcome = Claim::first;
      }
    }
    g_clear_error(&error);
    const bool serve = r.available && r.outcome == Claim::first;
    registered.set_value(r);
    if (serve) g_main_loop_run(s.loop);
    g_object_unref(app);
    // Whatever the release of the name left pending.
    while (g_main_context_iteration(s.context, FALSE)) {
    }
    g_main_context_pop_thread_default(s.context);
  });
  const Registration r = result.get();
  available_ = r.available;
  outcome_ = r.outcome;
}

BusInstance::~BusInstance() {
  // Through the loop's own context: a quit sent before the loop runs would be lost.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(quit, quit_loop, serving_->loop, nullptr);
  g_source_attach(quit, serving_->context);
  g_source_unref(quit);
  serving_->thread.join();
  g_main_loop_unref(serving_->loop);
  g_main_context_unref(serving_->context);
}

}  // namespace vxp
