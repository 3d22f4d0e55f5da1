// The map site's routes end to end: a real service and the real libcurl client against the
// fake site on loopback (VXP_MAP_SITE), with the scripted fake adb as the headset.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "../archive/zip_fixture.h"
#include "../support/fake_site.h"
#include "base/sha1.h"
#include "server/site_links.h"
#include "service_fixture.h"

namespace vxp::testing {
namespace {

using json = nlohmann::json;
using fixture::Member;
using Mode = FakeSite::Mode;
namespace fs = std::filesystem;

const std::string TARGET = QUEST_PATHS[0];

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A map archive and the hash the site gives it.
struct SiteZip {
  std::string bytes;
  std::string hash;
};

class Site : public ServiceFixture {
 protected:
  void SetUp() override {
    ::setenv("VXP_MAP_SITE", site_.base().c_str(), 1);
    ServiceFixture::SetUp();
    ready_headset();
    make_target(0);
  }
  void TearDown() override {
    ServiceFixture::TearDown();
    ::unsetenv("VXP_MAP_SITE");
  }

  // A 2.x map of `info` with one difficulty file, hashed as the site hashes it.
  SiteZip make_zip(const std::string& info, const std::string& notes = "notes") {
    const fs::path p = dir_.path() / "made.zip";
    fixture::write_zip(
        p, {{"Info.dat", info}, {"song.egg", std::string(3000, 's')}, {"Expert.dat", notes}});
    Sha1 sha;
    sha.add(info);
    sha.add(notes);
    return {fixture::read_bytes(p), lower(sha.hex())};
  }
  static std::string info_of(const std::string& song, int n = 0) {
    return json({{"_version", "2.0.0"},
                 {"_songName", song},
                 {"_songAuthorName", "Artist"},
                 {"_levelAuthorName", "Mapper"},
                 {"_songFilename", "song.egg"},
                 {"_n", n},
                 {"_difficultyBeatmapSets",
                  {{{"_beatmapCharacteristicName", "Standard"},
                    {"_difficultyBeatmaps",
                     {{{"_difficulty", "Expert"}, {"_beatmapFilename", "Expert.dat"}}}}}}}})
        .dump();
  }
  // Serves map `key` of `zip` at /maps/id/<key> and /maps/hash/<hash>, its file at
  // /cdn/<hash>.zip (served as `file`).
  json serve_map(const std::string& key, const SiteZip& zip, FakeSite::Reply file = {},
                 const std::string& song = "Song") {
    const json m = FakeSite::map(key, zip.hash, site_.base() + "/cdn/" + zip.hash + ".zip", song);
    site_.set_json("/maps/id/" + key, m);
    site_.set_json("/maps/hash/" + zip.hash, m);
    file.body = zip.bytes;
    file.type = "application/zip";
    site_.set("/cdn/" + zip.hash + ".zip", file);
    return m;
  }

  struct Reply {
    int status = 0;
    json body;
  };
  Reply install(const json& body, const std::string& query = "") {
    auto res = client().Post("/api/site/install" + query, body.dump(), "application/json");
    if (!res) return {-1, {}};
    return {res->status, json::parse(res->body, nullptr, false)};
  }
  Reply get(const std::string& path) {
    auto res = client().Get(path);
    if (!res) return {-1, {}};
    return {res->status, json::parse(res->body, nullptr, false)};
  }
  fs::path on_headset(const std::string& folder) const {
    return sdcard() / TARGET.substr(strlen("/sdcard/")) / folder;
  }
  // Two maps for a queue: "a1", whose copy the headset holds (until "hold_push" goes), and
  // "b2", whose download the site holds after its first 1,000 bytes (until released). Both are
  // let go when the returned value goes, whatever the test did.
  struct HeldNextMap {
    std::string notes;  // b2's difficulty file, well past the bytes sent before the hold
    SiteZip second;
    std::function<void()> let_go;
    ~HeldNextMap() {
      if (let_go) let_go();
    }
  };
  HeldNextMap hold_next_map() {
    std::string notes;
    for (uint32_t x = 7; notes.size() < 20000; x = x * 1103515245 + 12345) {
      notes += static_cast<char>(x >> 24);
    }
    SiteZip second = make_zip(info_of("Second"), notes);
    serve_map("a1", make_zip(info_of("First")), {}, "First");
    serve_map("b2", second, {200, "", "", {}, Mode::held, 1000}, "Second");
    scenario("hold_push", "");
    return {std::move(notes), std::move(second), [hold = headset() / "hold_push", this] {
              fs::remove(hold);
              site_.release();
            }};
  }
  // No headset, and a site whose search for anything gives one map, "a1" (page 0 of 1).
  void no_headset_one_search_result() {
    scenario("devices", "List of devices attached\n\n");
    const SiteZip a = make_zip(info_of("Alpha"));
    site_.set_json("/search/text/0",
                   {{"docs", {FakeSite::map("a1", a.hash, site_.base() + "/cdn/a.zip")}},
                    {"info", {{"pages", 1}}}});
  }
  bool copied_anything() const {
    for (const auto& c : adb_calls()) {
      if (!c.empty() && c[0] == "push" && !c.back().ends_with(".sh")) return true;
    }
    return false;
  }

  FakeSite site_;
};

TEST_F(Site, InstallsByKeyUnderTheKeySongAndMapper) {
  const SiteZip zip = make_zip(info_of("Song"));
  serve_map("1a2b", zip);
  const Reply r = install({{"key", "1A2B"}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, json({{"ok", true},
                          {"folder", "1a2b (Song - Mapper)"},
                          {"name", "1a2b (Song - Mapper)"},
                          {"key", "1a2b"}}));
  EXPECT_EQ(fixture::read_bytes(on_headset("1a2b (Song - Mapper)") / "Expert.dat"), "notes");
  EXPECT_TRUE(fs::is_empty(tmp())) << "a spool or work file was left";
  for (const auto& agent : site_.user_agents()) {
    EXPECT_EQ(agent.rfind("VexmoorPush/", 0), 0u) << agent;
    EXPECT_NE(agent.find(" (+http"), std::string::npos) << agent;
  }
  // The same map again is not copied; the reply says so.
  const Reply again = install({{"key", "1a2b"}});
  EXPECT_EQ(again.body.value("already_installed", false), true) << again.body;
}

TEST_F(Site, InstallsByHashInEitherLetterCase) {
  const SiteZip zip = make_zip(info_of("Hashed"));
  serve_map("beef1", zip, {}, "Hashed");
  std::string upper = zip.hash;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Reply r = install({{"hash", upper}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body.value("key", ""), "beef1");
  EXPECT_EQ(site_.count("/maps/hash/" + zip.hash), 1u);
}

TEST_F(Site, RefusalsBeforeAnyRequest) {
  for (const json& body : {json{{"key", "xyz"}}, json{{"key", "123456789"}}, json{{"hash", "ab"}},
                           json{{"name", "x"}}, json{{"key", ""}}}) {
    const Reply r = install(body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body.value("error_code", ""), "bad_key") << body;
  }
  EXPECT_TRUE(site_.requests().empty());
}

// The site's failures, each with its code, and nothing copied to the headset.
TEST_F(Site, FailuresOfTheSiteHaveTheirCodes) {
  const SiteZip zip = make_zip(info_of("Fail"));
  const std::string file = site_.base() + "/cdn/" + zip.hash + ".zip";
  struct Case {
    const char* name;
    std::function<void()> serve;
    int status;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"unknown key", [] {}, 404, "site_not_found"},
      {"no version",
       [&] {
         json m = FakeSite::map("aa", zip.hash, file);
         m["versions"] = json::array();
         site_.set_json("/maps/id/aa", m);
       },
       404, "site_not_found"},
      {"not JSON",
       [&] {
         site_.set("/maps/id/aa", {200, "<html>busy</html>", "text/html"});
       },
       502, "site_bad_reply"},
      {"JSON of another shape",
       [&] {
         site_.set_json("/maps/id/aa", {{"id", 5}});
       },
       502, "site_bad_reply"},
      {"a reply over 4 MiB",
       [&] {
         json m = FakeSite::map("aa", zip.hash, file);
         m["description"] = std::string(4 << 20, 'd');
         site_.set_json("/maps/id/aa", m);
       },
       502, "site_bad_reply"},
      {"a file URL on another host",
       [&] {
         site_.set_json(
             "/maps/id/aa",
             FakeSite::map("aa", zip.hash,
                           "http://127.0.0.2:" + std::to_string(site_.port()) + "/x.zip"));
       },
       502, "site_bad_reply"},
      {"a file URL on the site's host with another port",
       [&] {
         site_.set_json("/maps/id/aa", FakeSite::map("aa", zip.hash, "http://127.0.0.1:1/x.zip"));
       },
       502, "site_bad_reply"},
      {"a redirect to another host",
       [&] {
         site_.set_json("/maps/id/aa", FakeSite::map("aa", zip.hash, file));
         site_.set("/cdn/" + zip.hash + ".zip",
                   {302, "", "text/plain", {{"Location", "http://localhost:1/x.zip"}}});
       },
       502, "site_bad_reply"},
      {"a download cut off",
       [&] {
         serve_map("aa", zip, {200, "", "", {}, Mode::cut, zip.bytes.size() / 2});
       },
       502, "site_download_failed"},
      {"a download that stalls",
       [&] {
         serve_map("aa", zip, {200, "", "", {}, Mode::held, zip.bytes.size() / 2});
       },
       502, "site_download_failed"},
      {"a 500",
       [&] {
         site_.set("/maps/id/aa", {500, "{}"});
       },
       502, "site_unreachable"},
  };
  start([](ServiceOptions& o) { o.site.files.stall = std::chrono::milliseconds(300); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.set("/maps/id/aa", {404, "{}"});
    c.serve();
    const Reply r = install({{"key", "aa"}});
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.body.value("error_code", ""), c.code) << r.body;
    EXPECT_FALSE(copied_anything());
    EXPECT_TRUE(fs::is_empty(tmp())) << "left behind: " << fs::directory_iterator(tmp())->path();
  }
  // Nothing outside the rule was ever asked for: every request reached this site.
  for (const auto& r : site_.requests()) EXPECT_NE(r.find("/"), std::string::npos);
}

// A redirect within the rule is followed.
TEST_F(Site, RedirectsWithinTheSiteAreFollowed) {
  const SiteZip zip = make_zip(info_of("Moved"));
  serve_map("ab1", zip);
  site_.set("/download/ab1", {302, "", "text/plain", {{"Location", "/cdn/" + zip.hash + ".zip"}}});
  json m = FakeSite::map("ab1", zip.hash, site_.base() + "/download/ab1");
  site_.set_json("/maps/id/ab1", m);
  const Reply r = install({{"key", "ab1"}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(site_.count("/cdn/" + zip.hash + ".zip"), 1u);
}

TEST_F(Site, TooLargeIsStoppedAtTheCap) {
  const SiteZip zip = make_zip(info_of("Big"));
  start([&](ServiceOptions& o) { o.max_content_length = zip.bytes.size() - 1; });
  for (Mode mode : {Mode::whole, Mode::chunked}) {
    serve_map("b1", zip, {200, "", "", {}, mode, 256});
    const Reply r = install({{"key", "b1"}});
    EXPECT_EQ(r.status, 413) << r.body;
    EXPECT_EQ(r.body.value("error_code", ""), "site_too_large");
    EXPECT_FALSE(copied_anything());
  }
}

TEST_F(Site, AWrongHashInstallsNothing) {
  SiteZip zip = make_zip(info_of("Wrong"));
  zip.hash = std::string(40, 'c');
  serve_map("c1", zip);
  const Reply r = install({{"key", "c1"}});
  EXPECT_EQ(r.status, 422) << r.body;
  EXPECT_EQ(r.body.value("error_code", ""), "site_bad_download");
  EXPECT_FALSE(copied_anything());
  EXPECT_FALSE(fs::exists(on_headset("c1 (Song - Mapper)")));
}

// A 4.x map's hash is taken with and without its audio data file before it is called wrong.
TEST_F(Site, A4xMapMatchesEitherReadingOfItsHash) {
  const std::string info =
      json({{"version", "4.0.0"},
            {"song", {{"title", "Four"}, {"author", "A"}}},
            {"audio", {{"songFilename", "song.egg"}, {"audioDataFilename", "Audio.dat"}}},
            {"difficultyBeatmaps",
             {{{"characteristic", "Standard"},
               {"difficulty", "Expert"},
               {"beatmapDataFilename", "Expert.dat"},
               {"lightshowDataFilename", "Lights.dat"}}}}})
          .dump();
  const fs::path p = dir_.path() / "four.zip";
  fixture::write_zip(p, {{"Info.dat", info},
                         {"song.egg", "ogg"},
                         {"Audio.dat", "{}"},
                         {"Expert.dat", "e"},
                         {"Lights.dat", "l"}});
  const auto hash = [&](std::vector<std::string> parts) {
    Sha1 sha;
    for (const auto& s : parts) sha.add(s);
    return lower(sha.hex());
  };
  const std::string bytes = fixture::read_bytes(p);
  const std::vector<std::pair<std::string, int>> cases = {
      {hash({info, "{}", "e", "l"}), 200},  // with the audio data file
      {hash({info, "e", "l"}), 200},        // without it
      {hash({info, "e"}), 422},             // neither
  };
  int n = 0;
  for (const auto& [h, status] : cases) {
    const std::string key = "f" + std::to_string(++n);
    serve_map(key, {bytes, h});
    const Reply r = install({{"key", key}});
    EXPECT_EQ(r.status, status) << h << " " << r.body;
  }
}

// 429: one wait of at most 10 s named by Retry-After, then one retry; else busy at once.
TEST_F(Site, TooManyRequests) {
  const SiteZip zip = make_zip(info_of("Busy"));
  serve_map("d1", zip);
  const json m = FakeSite::map("d1", zip.hash, site_.base() + "/cdn/" + zip.hash + ".zip");
  const FakeSite::Reply ok{200, m.dump()};
  const auto busy = [](const char* wait) {
    FakeSite::Reply r{429, R"({"error":"slow down"})"};
    if (wait) r.headers["Retry-After"] = wait;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<FakeSite::Reply> replies;
    int status;
    size_t asked;
  };
  const std::vector<Case> cases = {
      {"a short wait, then success", {busy("1"), ok}, 200, 2},
      {"no wait named", {busy(nullptr), ok}, 503, 1},
      {"a wait over 10 s", {busy("11"), ok}, 503, 1},
      {"a wait as a date", {busy("Wed, 21 Oct 2015 07:28:00 GMT"), ok}, 503, 1},
      {"a second 429", {busy("0"), busy("0"), ok}, 503, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(on_headset("d1 (Song - Mapper)"));
    const size_t before = site_.count("/maps/id/d1");
    site_.queue("/maps/id/d1", c.replies);
    const Reply r = install({{"key", "d1"}});
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 503) {
      EXPECT_EQ(r.body.value("error_code", ""), "site_busy");
    }
    EXPECT_EQ(site_.count("/maps/id/d1") - before, c.asked);
  }
}

TEST_F(Site, NoNetworkIsUnreachable) {
  // A bound socket that never listens: every connection to it is refused.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::setenv("VXP_MAP_SITE", ("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);
  start({});
  EXPECT_EQ(install({{"key", "e1"}}).body.value("error_code", ""), "site_unreachable");
  EXPECT_EQ(get("/api/site/search?q=x").body.value("error_code", ""), "site_unreachable");
  ::close(s);
}

// The download is listed in GET /api/push/progress while it arrives.
TEST_F(Site, ADownloadUnderWayIsInTheProgress) {
  // Notes that do not compress, so that the archive is larger than the part held back.
  std::string notes;
  for (uint32_t x = 1; notes.size() < 20000; x = x * 1103515245 + 12345) {
    notes += static_cast<char>(x >> 24);
  }
  const SiteZip zip = make_zip(info_of("Slow"), notes);
  ASSERT_GT(zip.bytes.size(), 2000u);
  serve_map("f00d", zip, {200, "", "", {}, Mode::held, 1000});
  auto done = std::async(std::launch::async, [&] { return install({{"key", "f00d"}}); });
  json downloads;
  for (int i = 0; i < 2000; ++i) {
    downloads = get("/api/push/progress").body["downloads"];
    if (downloads.size() == 1 && downloads[0]["done_bytes"] == 1000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(downloads, json::parse(R"([{"key":"f00d","hash":")" + zip.hash +
                                   R"(","done_bytes":1000,"total_bytes":)" +
                                   std::to_string(zip.bytes.size()) + "}]"));
  site_.release();
  EXPECT_EQ(done.get().status, 200);
  EXPECT_EQ(get("/api/push/progress").body["downloads"], json::array());
}

// The map a queue names as its next one downloads and unpacks while the current one is copied,
// and its install then takes it instead of downloading again; on the headset the two still
// run one after the other.
TEST_F(Site, TheNextMapArrivesWhileTheCurrentOneCopies) {
  const HeldNextMap held = hold_next_map();
  const std::string& notes = held.notes;
  const SiteZip& second = held.second;
  auto current = std::async(std::launch::async, [&] {
    return install({{"key", "a1"}, {"next", {{"key", "b2"}}}});
  });
  const auto copying = [&] { return copied_anything(); };
  for (int i = 0; i < 2000 && !(copying() && site_.held() == 1); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(copying()) << "the first map's copy never began";
  ASSERT_EQ(site_.held(), 1u) << "the next map's download did not run while the first one copied";
  const json downloads = get("/api/push/progress").body["downloads"];
  ASSERT_EQ(downloads.size(), 1u) << downloads;
  EXPECT_EQ(downloads[0].value("hash", ""), second.hash);
  fs::remove(headset() / "hold_push");
  site_.release();
  EXPECT_EQ(current.get().status, 200);

  const Reply next = install({{"key", "b2"}});
  EXPECT_EQ(next.status, 200) << next.body;
  EXPECT_EQ(fixture::read_bytes(on_headset("b2 (Second - Mapper)") / "Expert.dat"), notes);
  EXPECT_EQ(site_.count("/cdn/" + second.hash + ".zip"), 1u) << "downloaded again";
  EXPECT_TRUE(fs::is_empty(tmp())) << "a spool or work file was left";

  // The copies and moves, in the order adb ran them: each map's copy and move together.
  std::vector<std::string> steps;
  for (const auto& c : adb_calls()) {
    if (c.empty()) continue;
    const std::string all = c.back();
    if (c[0] == "push" && !all.ends_with(".sh")) steps.push_back("copy");
    if (c[0] == "shell" && all.find("a1 (First") != std::string::npos &&
        all.find("mv ") != std::string::npos) {
      steps.push_back("move a1");
    }
    if (c[0] == "shell" && all.find("b2 (Second") != std::string::npos &&
        all.find("mv ") != std::string::npos) {
      steps.push_back("move b2");
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"copy", "move a1", "copy", "move b2"}));
}

// The next map's fetch is registered under the job its install will have: a cancel of that job
// (its row cancelled while it waits) reaches it, and once asked for after all (Try again) the
// map is fetched anew rather than answered "cancelled".
TEST_F(Site, ACancelOfTheNextMapsJobReachesItsFetchAhead) {
  const HeldNextMap held = hold_next_map();
  const SiteZip& second = held.second;
  auto current = std::async(std::launch::async, [&] {
    return install({{"key", "a1"}, {"next", {{"key", "b2"}, {"job", "next-b2"}}}}, "?job=now-a1");
  });
  for (int i = 0; i < 2000 && site_.held() != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(site_.held(), 1u) << "the next map's download did not start";
  auto res = client().Post("/api/push/cancel?job=next-b2", "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  fs::remove(headset() / "hold_push");
  site_.release();
  EXPECT_EQ(current.get().status, 200);

  const Reply again = install({{"key", "b2"}});
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_TRUE(fs::exists(on_headset("b2 (Second - Mapper)") / "Info.dat"));
  EXPECT_EQ(site_.count("/cdn/" + second.hash + ".zip"), 2u) << "not fetched anew";
  EXPECT_TRUE(fs::is_empty(tmp())) << "a spool or work file was left";
  EXPECT_EQ(install({{"key", "a1"}, {"next", {{"key", "b2"}, {"job", "a b"}}}}).body["error_code"],
            "bad_job");
}

// A map named as the next one is fetched the same way when it is asked for: its failure is
// that install's, and a next map that is no key or hash is refused before anything is fetched.
TEST_F(Site, TheNextMapsFailuresAreItsOwn) {
  const SiteZip zip = make_zip(info_of("Song"));
  serve_map("c3", zip);
  const std::string lacking(40, 'e');
  EXPECT_EQ(install({{"key", "c3"}, {"next", {{"hash", lacking}}}}).status, 200);
  const Reply missing = install({{"hash", lacking}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body.value("error_code", ""), "site_not_found");
  for (const json& bad : {json("c3"), json({{"key", "not a key"}}), json::object()}) {
    const size_t asked = site_.requests().size();
    const Reply r = install({{"key", "c3"}, {"next", bad}});
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(site_.requests().size(), asked) << bad;
  }
}

TEST_F(Site, ASlowDownloadArrivesWhole) {
  const SiteZip zip = make_zip(info_of("Paced"), std::string(20000, 'n'));
  serve_map("5105", zip, {200, "", "", {}, Mode::slow, 4096});
  const Reply r = install({{"key", "5105"}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(fixture::read_bytes(on_headset("5105 (Song - Mapper)") / "Expert.dat"),
            std::string(20000, 'n'));
}

// A newer version of the same key replaces its folder; "replace" puts it in place of a named
// folder only when that folder holds a version of the same map.
TEST_F(Site, NewVersions) {
  const SiteZip old_zip = make_zip(info_of("Song", 1));
  serve_map("9a", old_zip);
  ASSERT_EQ(install({{"key", "9a"}}).status, 200);
  const SiteZip new_zip = make_zip(info_of("Song", 2), "new notes");
  const json newer = serve_map("9a", new_zip);
  site_.set_json("/maps/hash/" + old_zip.hash, newer);  // old hashes resolve to the map
  Reply r = install({{"key", "9a"}});
  EXPECT_EQ(r.body, json({{"ok", true},
                          {"folder", "9a (Song - Mapper)"},
                          {"name", "9a (Song - Mapper)"},
                          {"replaced", true},
                          {"key", "9a"}}));
  EXPECT_EQ(fixture::read_bytes(on_headset("9a (Song - Mapper)") / "Expert.dat"), "new notes");

  // A folder named by hand that holds the older version.
  fs::rename(on_headset("9a (Song - Mapper)"), on_headset("my copy"));
  {
    const fs::path d = on_headset("my copy");
    fixture::write_bytes(d / "Info.dat", info_of("Song", 1));
    fixture::write_bytes(d / "Expert.dat", "notes");
  }
  const SiteZip third = make_zip(info_of("Song", 3), "third");
  serve_map("9a", third);
  site_.set_json("/maps/hash/" + old_zip.hash, FakeSite::map("9a", third.hash, "x"));
  r = install({{"key", "9a"}, {"replace", "my copy"}});
  EXPECT_EQ(r.body, json({{"ok", true},
                          {"folder", "my copy"},
                          {"name", "my copy"},
                          {"replaced", true},
                          {"key", "9a"}}));
  EXPECT_EQ(fixture::read_bytes(on_headset("my copy") / "Expert.dat"), "third");

  // Another map's folder is not replaced, and a folder that is not there is not found.
  serve_map("9a", make_zip(info_of("Song", 4), "fourth"));
  const SiteZip other = make_zip(info_of("Other"), "other");
  serve_map("77", other, {}, "Other");
  ASSERT_EQ(install({{"key", "77"}}).status, 200);
  r = install({{"key", "9a"}, {"replace", "77 (Other - Mapper)"}});
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(r.body.value("error_code", ""), "not_same_map");
  EXPECT_EQ(install({{"key", "9a"}, {"replace", "nothing here"}}).status, 404);

  // The folder to replace is named by its id: a name that is not UTF-8 is found exactly.
  fs::rename(on_headset("my copy"), on_headset("my \xE9 copy"));
  r = install({{"key", "9a"}, {"replace", "my %E9 copy"}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body.value("folder", ""), "my %E9 copy");
  EXPECT_EQ(fixture::read_bytes(on_headset("my \xE9 copy") / "Expert.dat"), "fourth");
  EXPECT_EQ(install({{"key", "9a"}, {"replace", "bad %zz"}}).status, 400);
}

TEST_F(Site, Search) {
  const SiteZip a = make_zip(info_of("Alpha"));
  const SiteZip b = make_zip(info_of("Beta"));
  const json ma = FakeSite::map("a1", a.hash, site_.base() + "/cdn/a.zip", "Alpha");
  const json mb = FakeSite::map("b2", b.hash, site_.base() + "/cdn/b.zip", "Beta");
  site_.set_json("/search/text/0", {{"docs", {ma, mb}}, {"info", {{"total", 30}, {"pages", 2}}}});
  site_.set_json("/search/text/1",
                 {{"docs", json::array()}, {"info", {{"total", 30}, {"pages", 2}}}});
  // Alpha is installed on the headset and in the catalog.
  serve_map("a1", a, {}, "Alpha");
  ASSERT_EQ(install({{"key", "a1"}}).status, 200);

  Reply r = get("/api/site/search?q=" + httplib::detail::encode_query_param("fast songs") +
                "&sort=Latest");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body["page"], 0);
  EXPECT_EQ(r.body["more"], true);
  ASSERT_EQ(r.body["maps"].size(), 2u);
  EXPECT_EQ(r.body["maps"][0], json({{"key", "a1"},
                                     {"hash", a.hash},
                                     {"name", "Alpha by Mapper"},
                                     {"song", "Alpha"},
                                     {"songSubName", ""},
                                     {"songAuthor", "Artist"},
                                     {"mapper", "Mapper"},
                                     {"uploader", "Uploader"},
                                     {"bpm", 128.5},
                                     {"duration", 151},
                                     {"upvotes", 10},
                                     {"downvotes", 2},
                                     {"score", 0.75},
                                     {"installed", true}}));
  EXPECT_EQ(r.body["maps"][1]["installed"], false);
  const auto asked = site_.requests();
  EXPECT_NE(std::find(asked.begin(), asked.end(),
                      "/search/text/0?pageSize=20&q=fast songs&sortOrder=Latest"),
            asked.end());
  r = get("/api/site/search?q=x&page=1");
  EXPECT_EQ(r.body["more"], false);
  EXPECT_EQ(r.body["page"], 1);

  // A key, or the site's address of a map, gives that map alone.
  for (const std::string q : {"b2", "https://beatsaver.com/maps/b2/", "B2"}) {
    site_.set_json("/maps/id/b2", mb);
    r = get("/api/site/search?q=" + httplib::detail::encode_query_param(q));
    ASSERT_EQ(r.body["maps"].size(), 1u) << q;
    EXPECT_EQ(r.body["maps"][0]["key"], "b2");
  }
  // The site's "redirect" for a query it takes as a key.
  site_.set_json("/search/text/0", {{"docs", json::array()}, {"redirect", "b2"}});
  r = get("/api/site/search?q=beef");
  ASSERT_EQ(r.body["maps"].size(), 1u);
  EXPECT_EQ(r.body["maps"][0]["key"], "b2");

  EXPECT_EQ(get("/api/site/search?q=x&sort=Random").status, 400);
  EXPECT_EQ(get("/api/site/search?q=x&page=-1").status, 400);
}

TEST_F(Site, SearchWithoutAHeadset) {
  no_headset_one_search_result();
  const Reply r = get("/api/site/search?q=alpha");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body["maps"][0]["installed"], false);
  EXPECT_EQ(r.body["more"], false);
}

// The site's client is set up on its first request: several first requests at once all get
// their answer.
TEST_F(Site, TheFirstRequestsToTheSiteMayComeTogether) {
  no_headset_one_search_result();
  std::vector<Reply> replies(4);
  std::vector<std::thread> searches;
  for (auto& r : replies) searches.emplace_back([&] { r = get("/api/site/search?q=alpha"); });
  for (auto& t : searches) t.join();
  for (const auto& r : replies) {
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["maps"][0]["key"], "a1");
  }
}

TEST_F(Site, CoversAndPreviewsAreFetchedOnce) {
  const SiteZip a = make_zip(info_of("Alpha"));
  serve_map("c0", a);
  site_.set("/cdn/" + a.hash + ".jpg", {200, "JPEGDATA", "image/jpeg"});
  site_.set("/cdn/" + a.hash + ".mp3", {200, "MP3DATA", "audio/mpeg"});
  for (int i = 0; i < 2; ++i) {
    auto res = client().Get("/api/site/maps/c0/cover");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "JPEGDATA");
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
    res = client().Get("/api/site/maps/c0/preview");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "MP3DATA");
    EXPECT_EQ(res->get_header_value("Content-Type"), "audio/mpeg");
  }
  EXPECT_EQ(site_.count("/cdn/" + a.hash + ".jpg"), 1u);
  EXPECT_EQ(site_.count("/cdn/" + a.hash + ".mp3"), 1u);
  EXPECT_EQ(get("/api/site/maps/zz/cover").body.value("error_code", ""), "bad_key");
  EXPECT_EQ(get("/api/site/maps/dd/cover").body.value("error_code", ""), "site_not_found");
}

// A request from another site's page is refused before anything is fetched.
TEST_F(Site, TheSenderGuardComesFirst) {
  auto res = client().Post("/api/site/install", {{"Origin", "https://evil.example"}},
                           R"({"key":"1a"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_TRUE(site_.requests().empty());
}

}  // namespace
}  // namespace vxp::testing

namespace vxp::testing {
namespace {

// One-click links wait for the page: keys in order, at most 50, refusals kept apart; each is
// handed over once.
TEST(SiteLinksQueue, KeysWaitForThePageAndRefusalsAreKept) {
  SiteLinks links;
  EXPECT_TRUE(links.add("beatsaver://1A2b/"));
  EXPECT_FALSE(links.add("beatsaver://not-a-key"));
  EXPECT_FALSE(links.add("beatsaver://1a;touch x"));
  EXPECT_FALSE(links.add("beatsaver://"));
  for (int i = 0; i < 60; ++i) links.add("beatsaver://" + std::to_string(100 + i));
  WaitingLinks w = links.take();
  ASSERT_EQ(w.keys.size(), SiteLinks::MAX_WAITING);
  EXPECT_EQ(w.keys.front(), "1a2b");
  EXPECT_EQ(w.keys.back(), "148");
  EXPECT_EQ(w.refused.size(), 3u + 11u);
  EXPECT_EQ(w.refused[0], "beatsaver://not-a-key");
  EXPECT_TRUE(links.take().keys.empty());
  // A playlist's link waits as its address, which the page then asks the playlists route for.
  const std::string url = "https://api.beatsaver.com/playlists/id/7/download/beatsaver-7.bplist";
  EXPECT_TRUE(links.add("BSPlaylist://playlist/" + url));
  EXPECT_FALSE(links.add("bsplaylist://playlist/"));
  EXPECT_FALSE(links.add("bsplaylist://7"));
  w = links.take();
  EXPECT_EQ(w.playlists, std::vector<std::string>{url});
  EXPECT_TRUE(w.keys.empty());
  EXPECT_EQ(w.refused, (std::vector<std::string>{"bsplaylist://playlist/", "bsplaylist://7"}));
}

class LinkRoutes : public ServiceFixture {};

TEST_F(LinkRoutes, TheServiceHandsLinksToThePageOnce) {
  service_->links().add("beatsaver://ab12");
  service_->links().add("beatsaver://nope!");
  service_->links().add("bsplaylist://playlist/https://beatsaver.com/p.bplist");
  auto res = client().Get("/api/site/links");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body), json({{"keys", {"ab12"}},
                                          {"playlists", {"https://beatsaver.com/p.bplist"}},
                                          {"refused", {"beatsaver://nope!"}}}));
  res = client().Get("/api/site/links");
  EXPECT_EQ(
      json::parse(res->body),
      json({{"keys", json::array()}, {"playlists", json::array()}, {"refused", json::array()}}));
}

// The handler through xdg-mime as PATH finds it: a fake that keeps its arguments and answers
// the query with what was made the default.
TEST_F(LinkRoutes, TheHandlerIsAskedAndSetThroughXdgMime) {
  const fs::path bin = dir_.path() / "xdg-bin";
  fs::create_directories(bin);
  write_file(bin / "xdg-mime",
             "#!/bin/sh\n"
             "echo \"$@\" >> \"$(dirname \"$0\")/calls\"\n"
             "if [ \"$1\" = default ]; then echo \"$2\" > \"$(dirname \"$0\")/default\"; fi\n"
             "if [ \"$1\" = query ]; then cat \"$(dirname \"$0\")/default\" 2>/dev/null; fi\n");
  ::chmod((bin / "xdg-mime").c_str(), 0755);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  auto res = client().Get("/api/site/handler");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body), json({{"handler", false}}));
  res = client().Post("/api/site/handler", "", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body), json({{"handler", true}}));
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(fixture::read_bytes(bin / "calls"),
            "query default x-scheme-handler/beatsaver\n"
            "default vexmoor-push.desktop x-scheme-handler/beatsaver x-scheme-handler/bsplaylist\n"
            "query default x-scheme-handler/beatsaver\n"
            "query default x-scheme-handler/bsplaylist\n");
}

}  // namespace
}  // namespace vxp::testing

namespace vxp::testing {
namespace {

// Installed maps with a newer published version: found by hash, 50 at a time, asked again
// only after an hour unless refresh=1; "Update" is an install with replace.
TEST_F(Site, UpdatesOfInstalledMaps) {
  const SiteZip old_a = make_zip(info_of("Alpha", 1));
  const SiteZip same_b = make_zip(info_of("Beta", 1));
  serve_map("a1", old_a, {}, "Alpha");
  serve_map("b2", same_b, {}, "Beta");
  ASSERT_EQ(install({{"key", "a1"}}).status, 200);
  ASSERT_EQ(install({{"key", "b2"}}).status, 200);
  const SiteZip new_a = make_zip(info_of("Alpha", 2), "new");
  const json newer_a =
      FakeSite::map("a1", new_a.hash, site_.base() + "/cdn/" + new_a.hash + ".zip", "Alpha");
  const std::string both =
      "/maps/hash/" + std::min(old_a.hash, same_b.hash) + "," + std::max(old_a.hash, same_b.hash);
  site_.set_json(
      both, {{old_a.hash, newer_a}, {same_b.hash, FakeSite::map("b2", same_b.hash, "x", "Beta")}});
  Reply r = get("/api/site/updates");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, json({{"updates",
                           {{{"folder", "a1 (Alpha - Mapper)"},
                             {"key", "a1"},
                             {"hash", old_a.hash},
                             {"newHash", new_a.hash}}}}}));
  EXPECT_EQ(site_.count(both), 1u);
  get("/api/site/updates");
  EXPECT_EQ(site_.count(both), 1u) << "asked again within the hour";
  get("/api/site/updates?refresh=1");
  EXPECT_EQ(site_.count(both), 2u);

  // The update itself.
  serve_map("a1", new_a, {}, "Alpha");
  site_.set_json("/maps/hash/" + old_a.hash, newer_a);
  r = install({{"key", "a1"}, {"replace", "a1 (Alpha - Mapper)"}});
  EXPECT_EQ(r.body.value("replaced", false), true) << r.body;
  EXPECT_EQ(fixture::read_bytes(on_headset("a1 (Alpha - Mapper)") / "Expert.dat"), "new");
}

}  // namespace
}  // namespace vxp::testing
