// An install cancelled through POST /api/push/cancel while its upload arrives, while its copy
// runs and while it waits for the install sent before it, through the real adb onto a fake
// headset: afterwards the headset holds no staging folder, the map the install would have
// replaced is whole, and the next install works. An upload sent after another installs only
// once that one has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "../service/raw_connection.h"
#include "files_on_disk.h"
#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The map the installs would replace: a folder of the same name the game cannot load.
const Files OLD = {{"Info.dat", "not json"}, {"song.egg", "the old song"}};

Files new_map(size_t song_bytes) {
  return {{"Info.dat", R"({"_songName":"Song"})"}, {"song.egg", noise(song_bytes, 3)}};
}

// Everything beside the custom-levels folder that an install of this program leaves.
std::vector<std::string> leftovers(const Session& s) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.headset->host(SONGCORE))) {
    const std::string n = e.path().filename().string();
    if (n.rfind(".vexmoor-push-", 0) == 0) names.push_back(n);
  }
  return names;
}

// Waits until `ready` holds, at most 60 s; false then.
bool wait_for(const std::function<bool()>& ready) {
  const auto give_up = Clock::now() + 60s;
  while (!ready()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

Reply cancel(const Session& s, const std::string& job) {
  return s.service.post("/api/push/cancel?job=" + job);
}

void expect_headset_as_before(const Session& s) {
  EXPECT_EQ(leftovers(s), std::vector<std::string>{});
  EXPECT_EQ(tree(s.headset->host(CUSTOM_LEVELS + "/Song")), OLD);
  EXPECT_EQ(s.leftover_work_folders(), std::vector<std::string>{});
}

class Cancel : public ::testing::Test {
 protected:
  void SetUp() override {
    s.make_headset_dir(CUSTOM_LEVELS);
    for (const auto& [name, content] : OLD) {
      write(s.headset->host(CUSTOM_LEVELS + "/Song") / name, content);
    }
  }
  // The install goes on afterwards: nothing of the cancel stands in its way.
  void expect_next_install_works() {
    const Reply r = s.service.push("Song.zip", make_zip(new_map(1000)));
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(tree(s.headset->host(CUSTOM_LEVELS + "/Song")), new_map(1000));
  }

  // The fake headset stops taking bytes a third of the way through the copy, so the copy
  // waits, with part of the map in the staging folder, until the test acts.
  Session s{HeadsetOptions{.extra = {"--stall-after", "300000"}}};
};

TEST_F(Cancel, DuringTheCopyStopsItAndRemovesTheStagingFolder) {
  auto pushing = std::async(std::launch::async, [&] {
    return s.service.push("Song.zip", make_zip(new_map(1'000'000)), "job=copy-1");
  });
  ASSERT_TRUE(wait_for([&] {
    const Reply p = s.service.progress();
    return p.body.value("phase", "") == "copying" && p.body.value("done_bytes", 0) > 0;
  })) << "the copy never got under way";
  EXPECT_EQ(s.service.progress().body["title"], "Song");
  ASSERT_FALSE(leftovers(s).empty()) << "the copy should have begun its staging folder";

  const Reply asked = cancel(s, "copy-1");
  EXPECT_EQ(asked.status, 200) << asked.raw;
  ASSERT_EQ(pushing.wait_for(30s), std::future_status::ready) << "the copy went on";
  const Reply r = pushing.get();
  EXPECT_EQ(r.status, 409) << r.raw;
  EXPECT_EQ(r.body, (json{{"error_code", "cancelled"}}));
  expect_headset_as_before(s);
  EXPECT_EQ(cancel(s, "copy-1").status, 404) << "the install has ended";
}

// The upload half sent: cancelled through the route (the service stops reading at once), or
// dropped by the page (the connection closed).
TEST_F(Cancel, DuringTheUploadLeavesTheHeadsetAsItWas) {
  for (const bool by_route : {true, false}) {
    SCOPED_TRACE(by_route ? "cancelled through the route" : "the connection dropped");
    const std::string job = by_route ? "up-route" : "up-drop";
    const std::string zip = make_zip(new_map(600'000));
    const std::string head =
        "--XX\r\nContent-Disposition: form-data; name=\"map\"; "
        "filename=\"Song.zip\"\r\n\r\n";
    const std::string tail = "\r\n--XX--\r\n";
    auto conn = std::make_unique<testing::RawConnection>(s.service.port());
    ASSERT_TRUE(conn->send("POST /api/push?job=" + job +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.service.port()) +
                           "\r\nContent-Type: multipart/form-data; boundary=XX\r\n"
                           "Content-Length: " +
                           std::to_string(head.size() + zip.size() + tail.size()) + "\r\n\r\n" +
                           head + zip.substr(0, zip.size() / 2)));
    if (by_route) {
      // The install is known once its handler runs.
      ASSERT_TRUE(wait_for([&] { return cancel(s, job).status == 200; }));
      // A little more of the map: the service reads it, sees the cancel and answers (all of
      // what was sent read, so the connection closes cleanly).
      conn->send(zip.substr(zip.size() / 2, 1024));
      const std::string reply = conn->read_all(30s);
      EXPECT_NE(reply.find("HTTP/1.1 409"), std::string::npos) << reply;
      EXPECT_NE(reply.find(R"("error_code":"cancelled")"), std::string::npos) << reply;
    } else {
      // Dropped once the early preparation has reached the headset (its staging removal).
      ASSERT_TRUE(wait_for([&] { return s.headset->log().find("rm -rf") != std::string::npos; }));
      conn.reset();
    }
    // Ended: the service no longer knows the install.
    ASSERT_TRUE(wait_for([&] { return cancel(s, job).status == 404; }));
    expect_headset_as_before(s);
  }
  s.headset.reset();
  s.headset.emplace(s.dir(), HeadsetOptions{});
  s.headset->attach(s.adb);
  expect_next_install_works();
}

// A map's upload sent "after" the install before it, while that one's own upload is still
// arriving (its early turn on the headset lent): it is unpacked meanwhile but installs only
// once the earlier one has ended, so the maps go in in the order they were sent.
TEST_F(Cancel, AnUploadSentAfterAnotherInstallsOnlyOnceThatOneHasEnded) {
  const Files first = new_map(50'000);
  const std::string zip = make_zip(first);
  const std::string head =
      "--XX\r\nContent-Disposition: form-data; name=\"map\"; filename=\"Alpha.zip\"\r\n\r\n";
  const std::string tail = "\r\n--XX--\r\n";
  testing::RawConnection conn(s.service.port());
  ASSERT_TRUE(conn.send(
      "POST /api/push?job=first HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.service.port()) +
      "\r\nContent-Type: multipart/form-data; boundary=XX\r\n"
      "Content-Length: " +
      std::to_string(head.size() + zip.size() + tail.size()) + "\r\n\r\n" + head +
      zip.substr(0, zip.size() / 2)));
  // The first install has prepared the headset early (its staging removal) and lent its turn.
  ASSERT_TRUE(wait_for([&] { return s.headset->log().find("rm -rf") != std::string::npos; }));

  const Files second = {{"Info.dat", R"({"_songName":"Bravo"})"}, {"song.egg", noise(20'000, 5)}};
  auto pushing = std::async(std::launch::async, [&] {
    return s.service.push("Bravo.zip", make_zip(second), "job=second&after=first");
  });
  // Its archive is in and unpacking (its work folder made) while the first still arrives.
  ASSERT_TRUE(wait_for([&] { return s.leftover_work_folders().size() == 1; }));
  EXPECT_EQ(pushing.wait_for(0s), std::future_status::timeout) << pushing.get().raw;

  ASSERT_TRUE(conn.send(zip.substr(zip.size() / 2) + tail));
  const std::string reply = conn.read_all(60s);
  EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
  ASSERT_EQ(pushing.wait_for(60s), std::future_status::ready);
  const Reply r = pushing.get();
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(tree(s.headset->host(CUSTOM_LEVELS + "/Alpha")), first);
  EXPECT_EQ(tree(s.headset->host(CUSTOM_LEVELS + "/Bravo")), second);
  // The first map's copy reached the headset before the second's.
  const std::string log = s.headset->log();
  ASSERT_NE(log.find("Bravo"), std::string::npos) << log;
  EXPECT_LT(log.find("Alpha"), log.find("Bravo")) << log;
  EXPECT_EQ(leftovers(s), std::vector<std::string>{});
}

// An upload waiting for the install before it is cancelled there, and the earlier one goes on.
TEST_F(Cancel, AnUploadWaitingForTheInstallBeforeItIsCancelledWhileThatOneCopies) {
  auto copying = std::async(std::launch::async, [&] {
    return s.service.push("Song.zip", make_zip(new_map(1'000'000)), "job=copy-1");
  });
  ASSERT_TRUE(wait_for([&] {
    const Reply p = s.service.progress();
    return p.body.value("phase", "") == "copying" && p.body.value("done_bytes", 0) > 0;
  })) << "the copy never got under way";
  auto waiting = std::async(std::launch::async, [&] {
    return s.service.push("Other.zip", make_zip(new_map(1000)), "job=next-1&after=copy-1");
  });
  ASSERT_TRUE(wait_for([&] { return s.leftover_work_folders().size() == 2; }));
  EXPECT_EQ(cancel(s, "next-1").status, 200);
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << "the waiting upload went on";
  const Reply w = waiting.get();
  EXPECT_EQ(w.status, 409) << w.raw;
  EXPECT_EQ(w.body, (json{{"error_code", "cancelled"}}));
  EXPECT_EQ(copying.wait_for(0s), std::future_status::timeout) << "the copy is still held";
  EXPECT_EQ(s.service.progress().body.value("phase", ""), "copying");

  EXPECT_EQ(cancel(s, "copy-1").status, 200);
  ASSERT_EQ(copying.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(copying.get().status, 409);
  expect_headset_as_before(s);
  EXPECT_EQ(
      s.service.push("Song.zip", make_zip(new_map(10)), "job=x&after=a%20b").body["error_code"],
      "bad_job");
}

TEST_F(Cancel, NamesOnlyAnInstallUnderWay) {
  EXPECT_EQ(cancel(s, "nobody").status, 404);
  EXPECT_EQ(cancel(s, "nobody").body, (json{{"error_code", "not_found"}}));
  for (const char* bad : {"", "a%20b", "x/y"}) {
    SCOPED_TRACE(bad);
    const Reply r = cancel(s, bad);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body["error_code"], "bad_job");
  }
  EXPECT_EQ(s.service.post("/api/push/cancel").body["error_code"], "bad_job");
  EXPECT_EQ(s.service.push("Song.zip", make_zip(new_map(10)), "job=a%20b").body["error_code"],
            "bad_job");
}

}  // namespace
}  // namespace vxp::e2e
