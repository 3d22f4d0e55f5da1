// A real Service on a free loopback port whose bundled tool is the fake adb.exe (built beside
// the tests), run through the real Windows runner. Each test has its own folders.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <windows.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/resources.h"
#include "base/temp_folder.h"
#include "base/utf8_path.h"
#include "headset/adb.h"
#include "server/service.h"

namespace vxp::testing {

namespace fs = std::filesystem;

// Binary mode keeps \r\n as it is. A file that cannot be opened reads as an empty string.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of the statement, so the content is written before
  // the function returns.
  std::ofstream(p, std::ios::binary) << content;
}

// The bytes of a zip archive holding `members` (UTF-8 name, content).
inline std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  // zip_close drops the archive's reference to the source; this extra one keeps the buffer alive
  // so the bytes can be read back.
  zip_source_keep(out);
  for (const auto& [name, data] : members) {
    // The final 0 means libzip neither copies nor frees the data, so `members` must live until
    // zip_close, which is when the entries are read.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  }
  zip_close(za);
  zip_source_open(out);
  // The size is found by seeking to the end; the second seek goes back so that the read starts at
  // the first byte.
  zip_source_seek(out, 0, SEEK_END);
  const auto size = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  std::string bytes(static_cast<size_t>(size), '\0');
  zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&error);
  return bytes;
}

class WinServiceFixture : public ::testing::Test {
 protected:
  // Lays out the folders and the fake tool before the Service is built on them, then returns only
  // once the server is running, so a test can send requests at once.
  void SetUp() override {
    write_file(base() / "static" / "index.html", "<!doctype html><title>t</title>");
    fs::create_directories(base() / "bin");
    fs::create_directories(sdcard());
    fs::create_directories(tmp());
    fs::copy_file(executable_dir() / "fake_adb.exe", base() / "bin" / "adb.exe");
    ::SetEnvironmentVariableW(L"FAKE_ADB_DIR", headset().c_str());

    ServiceOptions opts;
    opts.base = base();
    opts.temp_dir = tmp();
    service_ = std::make_unique<Service>(opts);
    // Port 0 lets the system choose a free port; bind returns the one chosen.
    port_ = service_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    // listen() blocks until stop() is called, so it needs its own thread.
    thread_ = std::thread([this] { service_->listen(); });
    while (!service_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    // stop() makes listen() return; joining first would wait forever.
    service_->stop();
    thread_.join();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }

  // The non-ASCII letters here and in tmp() put every test through wide path handling.
  fs::path base() const { return dir_.path() / L"base ü"; }
  fs::path headset() const { return dir_.path() / L"headset"; }
  fs::path sdcard() const { return headset() / L"sdcard"; }
  fs::path tmp() const { return dir_.path() / L"tmp 日本"; }

  void scenario(const std::string& name, const std::string& content) {
    write_file(headset() / name, content);
  }
  void ready_headset() {
    scenario("devices", "List of devices attached\r\n1WMHH0ABC\tdevice\r\n\r\n");
    scenario("model", "Quest 3\r\n");
  }
  fs::path target() const {
    // Drops the 8 characters of "/sdcard/" so the rest can be joined below the local folder:
    // "/sdcard/a/b" becomes "a/b" under sdcard().
    return sdcard() / path_from_utf8(QUEST_PATHS[0].substr(std::string("/sdcard/").size()));
  }

  // Every fake adb invocation so far, as argument vectors without the tool.
  std::vector<std::vector<std::string>> adb_calls() const {
    std::vector<std::vector<std::string>> calls;
    // With no log yet, the stream yields no lines and the result is empty.
    std::ifstream in(headset() / "log", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> args;
      size_t start = 0;
      // Each argument ends with \x1f, so "ab\x1fc\x1f" is cut at 2 and 4 and gives "ab" and "c";
      // text after the last separator is not taken.
      for (size_t cut; (cut = line.find('\x1f', start)) != std::string::npos; start = cut + 1) {
        args.push_back(line.substr(start, cut - start));
      }
      calls.push_back(args);
    }
    return calls;
  }

  // Declared first and so destroyed last: the folder is removed only after the Service is gone.
  vxp::TempFolder dir_{"vxp-test-"};
  std::unique_ptr<Service> service_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vxp::testing
