// The map copy through the real adb onto a throttled fake headset: its progress as the page
// reads it, a time limit that a slow copy survives and a stalled one does not, and the free
// space checked before anything is copied.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "headset/staging_owner.h"
#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

const std::string STAGING = SONGCORE + "/.vexmoor-push-" + staging_owner();

// A map of `song_bytes` of audio and two small files, in the root layout.
Files map_of(size_t song_bytes) {
  return {{"Info.dat", R"({"_songName":"slow"})"},
          {"Expert.dat", noise(20'000, 4)},
          {"song.egg", noise(song_bytes, 5)}};
}

uint64_t bytes_of(const Files& files) {
  uint64_t n = 0;
  for (const auto& [name, content] : files) n += content.size();
  return n;
}

HeadsetOptions headset(std::vector<std::string> extra) {
  HeadsetOptions o;
  o.extra = std::move(extra);
  return o;
}

// Asks for the progress (with `query`) every 50 ms while `install` runs; returns what it saw.
std::vector<json> watch_progress(const Session& s, const std::function<void()>& install,
                                 const std::string& query = "") {
  std::atomic<bool> done{false};
  std::vector<json> seen;
  std::thread watcher([&] {
    while (!done) {
      const Reply p = s.service.progress(query);
      if (p.status == 200) seen.push_back(p.body);
      std::this_thread::sleep_for(50ms);
    }
  });
  install();
  done = true;
  watcher.join();
  return seen;
}

// 1.3 MB at 400 kB/s: about three seconds, longer than the base limit of one second and with
// pauses far shorter than the stall limit (even when a busy machine makes adb's steps come in
// bursts); the ceiling for its size is 1 s + 13 s.
TEST(Copy, ASlowButWorkingCopyFinishesAndShowsItsProgress) {
  Session s(headset({"--rate", "400000"}), [](ServiceOptions& o) {
    o.push_timeout = 1s;
    o.push_stall = 5s;
    o.push_slowest_rate = 100'000;
  });
  s.make_headset_dir(CUSTOM_LEVELS);
  const Files map = map_of(1'300'000);
  Reply r;
  const auto t0 = Clock::now();
  const auto seen = watch_progress(s, [&] { r = s.service.push("Slow Song.zip", make_zip(map)); });
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_GT(Clock::now() - t0, 2s);
  EXPECT_TRUE(fs::exists(s.headset->host(CUSTOM_LEVELS + "/Slow Song/song.egg")));

  std::vector<uint64_t> copying;
  for (const auto& p : seen) {
    if (p["phase"] != "copying") continue;
    EXPECT_EQ(p["name"], "Slow Song");
    EXPECT_EQ(p["total_bytes"], bytes_of(map));
    copying.push_back(p["done_bytes"].get<uint64_t>());
  }
  ASSERT_GE(copying.size(), 10u);
  EXPECT_TRUE(std::is_sorted(copying.begin(), copying.end())) << "progress never goes back";
  std::set<uint64_t> between;
  for (uint64_t d : copying) {
    if (d > 0 && d < bytes_of(map)) between.insert(d);
  }
  // adb counts what it has handed to its server, which runs ahead of the headset by the
  // socket buffers (about a quarter of a megabyte here), so the steps come in bursts.
  EXPECT_GE(between.size(), 4u) << "steps, not a jump from nothing to everything: "
                                << ::testing::PrintToString(copying);
  EXPECT_EQ(seen.front()["phase"], "idle");
  EXPECT_EQ(s.service.progress().body, (json{{"phase", "idle"}, {"downloads", json::array()}}));
}

// The progress asked for one device: the copy to it shows, another device's reads as idle.
TEST(Copy, TheProgressOfAnotherDeviceIsIdle) {
  Session s(headset({"--rate", "1000000"}));
  s.make_headset_dir(CUSTOM_LEVELS);
  const std::string mine = "serial=" + s.headset->serial();
  std::vector<json> other;
  Reply r;
  const auto seen = watch_progress(
      s,
      [&] {
        other = watch_progress(
            s, [&] { r = s.service.push("Mine.zip", make_zip(map_of(1'000'000)), mine); },
            "serial=OTHER");
      },
      mine);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](auto& p) {
    return p["phase"] == "copying";
  })) << ::testing::PrintToString(seen);
  ASSERT_FALSE(other.empty());
  for (const auto& p : other) EXPECT_EQ(p, (json{{"phase", "idle"}, {"downloads", json::array()}}));
  EXPECT_EQ(s.service.progress("serial=bad%20serial").status, 400);
}

TEST(Copy, AStalledCopyEndsWithinTheStallLimitAndTheNextInstallWorks) {
  Session s(headset({"--stall-after", "300000"}), [](ServiceOptions& o) { o.push_stall = 1500ms; });
  s.make_headset_dir(CUSTOM_LEVELS);
  const auto t0 = Clock::now();
  const Reply r = s.service.push("Stuck.zip", make_zip(map_of(1'000'000)));
  const auto took = Clock::now() - t0;
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, (json{{"error_code", "push_failed"}, {"error", "adb push timed out"}}));
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 30s)
      << "ended by the stall limit, not by the copy's ceiling (five minutes or more)";
  EXPECT_FALSE(fs::exists(s.headset->host(STAGING)));
  EXPECT_FALSE(fs::exists(s.headset->host(CUSTOM_LEVELS + "/Stuck")));

  const Reply again = s.service.push("Stuck.zip", make_zip(map_of(1'000'000)));
  EXPECT_EQ(again.status, 200) << again.body.dump();
}

// Progressing all along, but slower than the ceiling allows for its size: the ceiling ends it,
// before the copy's own end and far from its stall limit. (How long the ceiling is for a size
// is checked in the unit tests; here, that it ends the copy.)
TEST(Copy, ACopyPastTheCeilingForItsSizeEnds) {
  Session s(headset({"--rate", "300000"}), [](ServiceOptions& o) {
    o.push_timeout = 500ms;
    o.push_stall = 10s;
    o.push_slowest_rate = 2'000'000;
  });
  s.make_headset_dir(CUSTOM_LEVELS);
  const Reply r = s.service.push("Crawl.zip", make_zip(map_of(1'200'000)));
  EXPECT_EQ(r.body, (json{{"error_code", "push_failed"}, {"error", "adb push timed out"}}));
  EXPECT_FALSE(fs::exists(s.headset->host(STAGING)));
}

TEST(Copy, AMapThatDoesNotFitIsRefusedBeforeAnythingIsCopied) {
  // 200,000 bytes of storage: the headset's df reports 195 KiB free.
  Session s(headset({"--storage", "200000"}));
  s.make_headset_dir(CUSTOM_LEVELS);
  const Files map = map_of(300'000);  // 320,019 bytes
  const Reply r = s.service.push("Too Big.zip", make_zip(map));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body,
            (json{{"error_code", "no_space"}, {"error", "320.0 kB needed, 199.7 kB free"}}));
  EXPECT_FALSE(fs::exists(s.headset->host(STAGING)));
  EXPECT_TRUE(fs::is_empty(s.headset->host(CUSTOM_LEVELS)));
  EXPECT_EQ(s.leftover_work_folders(), std::vector<std::string>{});
  EXPECT_EQ(s.headset->log().find("sync:"), std::string::npos) << "no copy was started";

  // A map that fits goes in.
  const Reply small = s.service.push("Small.zip", make_zip(map_of(100'000)));
  EXPECT_EQ(small.status, 200) << small.body.dump();
}

}  // namespace
}  // namespace vxp::e2e
