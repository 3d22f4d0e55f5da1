// A fake map site for the installed program's tests: fake_site_server DIR LOG serves each file
// below DIR at its path (a file's "@BASE@" becomes this server's address), 404 otherwise,
// appends every request's path to LOG, prints its port on the first line and serves until its
// standard input closes.
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fake_site_server DIR LOG\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::string log = argv[2];
  httplib::Server server;
  std::mutex mu;
  int port = 0;
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mu);
      std::ofstream(log, std::ios::app) << req.path << "\n";
    }
    const auto file = root / req.path.substr(1);
    if (req.path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file)) {
      res.status = 404;
      res.set_content("{\"error\":\"Not Found\"}", "application/json");
      return;
    }
    std::ifstream in(file, std::ios::binary);
    std::string body{std::istreambuf_iterator<char>(in), {}};
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    for (size_t at; (at = body.find("@BASE@")) != std::string::npos;) body.replace(at, 6, base);
    res.set_content(body, file.extension() == ".zip" ? "application/zip" : "application/json");
  });
  port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread([] {
    for (std::string line; std::getline(std::cin, line);) {
    }
    std::_Exit(0);
  }).detach();
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
