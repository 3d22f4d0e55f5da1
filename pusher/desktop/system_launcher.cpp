// The launcher wired to the real world.
#include <condition_variable>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "desktop/dock_icon.h"
#include "desktop/launcher.h"
#include "desktop/open_browser.h"
#include "desktop/port.h"
#include "desktop/single_instance.h"
#include "desktop/wait_up.h"
#include "desktop/web_storage.h"
#include "server/service.h"

namespace vxp {

Launcher system_launcher(Window& window) {
  Launcher l;
  l.claim_instance = claim_instance;
  l.take_link = [](const std::string& link) {
    if (!app().links().add(link)) std::cerr << "vexmoor-push: not a map link: " << link << "\n";
  };
  l.pick_port = [] { return pick_port(); };
  l.start_service = [](int port) {
    // The thread binds and then serves. Returning only once it has tried to bind keeps the
    // first readiness attempt from beating the bind and costing a pause; whether the bind
    // worked stays the thread's own affair.
    std::promise<void> bind_tried;
    auto tried = bind_tried.get_future();
    // Detached: the process ends when the window closes, without waiting for the service.
    std::thread([port, bind_tried = std::move(bind_tried)]() mutable {
      const bool bound = app().bind(SERVICE_HOST, port) == port;
      bind_tried.set_value();
      if (!bound || !app().listen()) {
        std::fprintf(stderr, "vexmoor-push: cannot serve on %s:%d\n", SERVICE_HOST, port);
      }
    }).detach();
    tried.wait();
  };
  l.wait_up = [](const std::string& url) { return wait_up(url); };
  l.window = &window;
  l.web_storage_dir = [](const std::string& name) { return web_storage_dir(name); };
  l.on_start = set_dock_icon;
  l.open_browser = open_browser;
  l.wait_forever = [] {
    std::mutex mu;
    std::condition_variable never;
    std::unique_lock lock(mu);
    never.wait(lock, [] { return false; });
  };
  l.err = &std::cerr;
  return l;
}

}  // namespace vxp
