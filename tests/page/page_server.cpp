// A service on 127.0.0.1 for the page tests: page_server BASE TEMP [ADB_TIMEOUT_MS [MAX_BODY]].
// Prints the bound port on its first line and serves until its standard input closes. Backups
// go to TEMP/backups; "Open folder" appends the folder to TEMP/opened. A line
// "link TEXT" on standard input hands TEXT over as a later launch's one-click link would.
// The settings are kept in the user's settings file, as the app keeps them (the tests point
// XDG_CONFIG_HOME at a folder of their own).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "server/service.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: page_server BASE TEMP [ADB_TIMEOUT_MS [MAX_BODY]]\n");
    return 2;
  }
  vxp::ServiceOptions options;
  options.base = argv[1];
  options.temp_dir = argv[2];
  if (argc > 3) options.adb_timeout = std::chrono::milliseconds(std::stol(argv[3]));
  if (argc > 4) options.max_content_length = std::stoull(argv[4]);
  // Backups go below TEMP, and "Open folder" only writes down the folder it was asked to show.
  options.backups_dir = std::filesystem::path(argv[2]) / "backups";
  options.open_folder = [temp = std::filesystem::path(argv[2])](const std::filesystem::path& f) {
    std::ofstream(temp / "opened", std::ios::app) << f.string() << "\n";
  };
  options.settings_file = vxp::default_settings_file();
  vxp::Service service(options);
  const int port = service.bind("127.0.0.1", 0);
  if (port <= 0) {
    std::fprintf(stderr, "page_server: cannot bind\n");
    return 1;
  }
  // The test runner holds our standard input; when it goes away, so does the server.
  std::thread([&service] {
    for (std::string line; std::getline(std::cin, line);) {
      if (line.rfind("link ", 0) == 0) service.links().add(line.substr(5));
    }
    std::_Exit(0);
  }).detach();
  std::printf("%d\n", port);
  std::fflush(stdout);
  return service.listen() ? 0 : 1;
}
