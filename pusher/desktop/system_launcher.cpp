// The launcher wired to the real world.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "dock_icon.h"
#include "launcher.h"
#include "open_browser.h"
#include "port.h"
#include "service.h"
#include "wait_up.h"
#include "web_storage.h"

namespace vxp {

Launcher system_launcher(Window& window) {
  Launcher l;
  l.pick_port = [] { return pick_port(); };
  l.start_service = [](int port) {
    // Detached: the process ends when the window closes, without waiting for the service.
    std::thread([port] {
      if (!app().serve(SERVICE_HOST, port)) {
        std::fprintf(stderr, "vexmoor-push: cannot serve on %s:%d\n", SERVICE_HOST, port);
      }
    }).detach();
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
