// The desktop launch: the service on a local port, shown in the app's own window.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "base/resources.h"
#include "base/version.h"
#include "desktop/dock_icon.h"
#include "desktop/launcher.h"
#include "desktop/log_streams.h"
#include "desktop/window.h"
#include "library/playlist_url.h"
#include "server/service.h"
#include "site/one_click.h"

namespace {

// The longest the app waits, once its window has closed, for installs to stop and clean up.
constexpr std::chrono::seconds QUIT_CLEAN_UP_LIMIT{5};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vexmoor-push %s\n", vxp::kVersion);
    return 0;
  }
  // The streams first, so whatever the toolkit and the service write from their set-up on
  // reaches the log where a stream is missing.
  std::string why;
  bool logged = false;
  try {
    logged = vxp::redirect_missing_streams(vxp::log_file_path(), &why);
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!logged) {
    std::fprintf(stderr, "vexmoor-push: cannot open the log file: %s\n", why.c_str());
    return 1;
  }

  vxp::init_toolkit();
  vxp::app();
  vxp::BASE();
  vxp::ICON_PNG();

  // A one-click link from the map site (the desktop entry's %u) of a map or a playlist, else
  // nothing. It is only ever handed on as text: never to a shell, never to another program.
  std::string link;
  for (int i = 1; i < argc; ++i) {
    if (vxp::is_one_click(argv[i]) || vxp::is_playlist_link(argv[i])) link = argv[i];
  }

  auto window = vxp::make_window();
  try {
    vxp::desktop_main(vxp::system_launcher(*window), link);
  } catch (...) {
    std::cerr << "vexmoor-push: cannot start: ";
    vxp::report_failure(std::cerr, std::current_exception());
    return 1;
  }
  // The window has closed: an install still under way is stopped and its staging folder on the
  // headset removed, for as long as that takes within a few seconds.
  vxp::app().cancel_installs(QUIT_CLEAN_UP_LIMIT);
  // Maps whose removal could still be undone go for good with the app.
  vxp::app().drop_removed_maps();
  // The window has closed, but request threads may still be answering (the page polls the
  // headset): destructors of static data run by a normal exit would pull that data from under
  // them. End here without them, once the streams are flushed.
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(0);
}
