// The map site's client on WinHTTP against the fake site on loopback: the head and body, the
// User-Agent, no redirect followed, a reply cut off or stalled, a refused connection; and an
// install by key through the whole service.
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "../support/fake_site.h"
#include "base/sha1.h"
#include "base/utf16_win.h"
#include "headset/process.h"
#include "server/link_handler.h"
#include "site/http_client.h"
#include "site/map_site.h"
#include "win_fixture.h"

namespace vxp::testing {
namespace {

using json = nlohmann::json;
using Mode = FakeSite::Mode;

// What one request gave: the parsed head, and the body put together from the pieces the client
// handed over.
struct Got {
  HttpHead head;
  std::string body;
};

// Makes a new client for each call, so no test depends on a connection left by another. An
// HttpFailure is not caught here and reaches the caller, which failure_of() relies on.
Got get(const std::string& url, HttpLimits limits = {}) {
  const auto client = make_http_client(site_user_agent());
  Got got;
  // The callback appends each piece by its length, so zero bytes in a body are kept, and it
  // returns true every time, so the test itself never asks for a stop.
  got.head = client->get(url, limits, {nullptr, [&](const char* d, size_t n) {
                                         got.body.append(d, n);
                                         return true;
                                       }});
  return got;
}

// Turns the HttpFailure thrown by get() into its kind, so a test can compare it. Any other
// exception passes through and fails the test.
HttpFailure::Kind failure_of(const std::string& url, HttpLimits limits = {}) {
  try {
    get(url, limits);
  } catch (const HttpFailure& e) {
    return e.kind;
  }
  // ADD_FAILURE records the failure but does not leave the function, so a value must still be
  // returned. No test here expects `stopped`, so the caller's comparison fails as well.
  ADD_FAILURE() << "no failure: " << url;
  return HttpFailure::Kind::stopped;
}

TEST(WinHttp, GetsHeadAndBodyWithOurUserAgent) {
  FakeSite site;
  site.set("/a", {200, std::string(200000, 'x'), "application/zip", {{"X-Thing", "yes"}}});
  const Got got = get(site.base() + "/a?b=1");
  EXPECT_EQ(got.head.status, 200);
  EXPECT_EQ(got.head.content_length, 200000u);
  // The header was set as "X-Thing" and is asked for in lower case: the lookup must ignore case.
  EXPECT_EQ(got.head.header("x-thing"), "yes");
  EXPECT_EQ(got.body, std::string(200000, 'x'));
  // Comparing the whole list shows that exactly one request was made and that the query reached
  // the site unchanged.
  EXPECT_EQ(site.requests(), std::vector<std::string>{"/a?b=1"});
  EXPECT_EQ(site.user_agents().at(0), site_user_agent());
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(site_user_agent().rfind("VexmoorPush/", 0), 0u);
}

TEST(WinHttp, RedirectsAreLeftToTheCaller) {
  FakeSite site;
  site.set("/r", {302, "", "text/plain", {{"Location", "/elsewhere"}}});
  EXPECT_EQ(get(site.base() + "/r").head.status, 302);
  // The 302 alone would not prove that the target was left alone; the site's own count does.
  EXPECT_EQ(site.count("/elsewhere"), 0u);
}

TEST(WinHttp, BrokenReplies) {
  FakeSite site;
  site.set("/cut", {200, std::string(100000, 'c'), "application/zip", {}, Mode::cut, 1000});
  site.set("/held", {200, std::string(100000, 'h'), "application/zip", {}, Mode::held, 1000});
  EXPECT_EQ(failure_of(site.base() + "/cut"), HttpFailure::Kind::cut_off);
  HttpLimits quick;
  // The shorter stall limit makes the client give up on the silent reply after about half a
  // second, which keeps the test quick.
  quick.stall = std::chrono::milliseconds(500);
  EXPECT_EQ(failure_of(site.base() + "/held", quick), HttpFailure::Kind::timed_out);
  // The held reply is let go only after the timeout has been seen.
  site.release();
  // Port 1 on loopback: nothing listens there.
  EXPECT_EQ(failure_of("http://127.0.0.1:1/x"), HttpFailure::Kind::unreachable);
}

// The handler button's registry keys, per user: the URL protocol's values and the command that
// names vexmoor-push.exe beside this program with the link as its one argument.
TEST(WinLinkHandler, WritesThePerUserKeys) {
  // These are the current user's real keys. They are removed first so that values from an earlier
  // run cannot satisfy the checks; the result is ignored because a key may not exist.
  for (const wchar_t* key : {L"Software\\Classes\\beatsaver", L"Software\\Classes\\bsplaylist"}) {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key);
  }
  EXPECT_FALSE(is_link_handler(system_runner()));
  make_link_handler(system_runner());
  EXPECT_TRUE(is_link_handler(system_runner()));
  const auto value = [](const std::wstring& key, const wchar_t* name) {
    wchar_t data[2048];
    // RegGetValueW takes the size in bytes, not characters: 2048 wide characters are 4096 bytes.
    DWORD size = sizeof data;
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS) {
      return std::wstring(L"<none>");
    }
    return std::wstring(data);
  };
  const std::pair<const wchar_t*, const wchar_t*> schemes[] = {
      {L"Software\\Classes\\beatsaver", L"URL:BeatSaver One-Click"},
      {L"Software\\Classes\\bsplaylist", L"URL:BeatSaver Playlist One-Click"}};
  for (const auto& [key, description] : schemes) {
    const std::wstring root = key;
    EXPECT_EQ(value(root, nullptr), description);
    EXPECT_EQ(value(root, L"URL Protocol"), L"");
    const std::wstring command = value(root + L"\\shell\\open\\command", nullptr);
    // The opening quote keeps a program path with spaces in one piece.
    EXPECT_EQ(command.substr(0, 1), L"\"");
    EXPECT_NE(command.find(L"\\vexmoor-push.exe\" \"%1\""), std::wstring::npos) << to_utf8(command);
  }
  // One scheme taken back by another program: the app is no longer the handler.
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\bsplaylist");
  // The beatsaver key is still in place here, so this shows that losing one scheme is enough.
  EXPECT_FALSE(is_link_handler(system_runner()));
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\beatsaver");
}

// Adds the fake site to the running service, so an install goes through the real HTTP interface,
// the site client and the fake headset.
class WinSite : public WinServiceFixture {
 protected:
  // The variable is set before the base class builds the Service, so the fake site's address is
  // there from the service's first moment.
  void SetUp() override {
    _putenv_s("VXP_MAP_SITE", site_.base().c_str());
    WinServiceFixture::SetUp();
  }
  // The service is stopped before the variable goes away; an empty value makes _putenv_s remove
  // it, so later tests do not see this site's address.
  void TearDown() override {
    WinServiceFixture::TearDown();
    _putenv_s("VXP_MAP_SITE", "");
  }
  FakeSite site_;
};

TEST_F(WinSite, InstallsByKey) {
  ready_headset();
  fs::create_directories(target());
  const std::string info =
      R"({"_songName":"Ünï","_difficultyBeatmapSets":[{"_difficultyBeatmaps":[{"_beatmapFilename":"E.dat"}]}]})";
  const std::string zip = zip_bytes({{"Info.dat", info}, {"E.dat", "notes"}});
  // The hash covers the bytes of Info.dat followed by those of the difficulty file it names, so
  // the order of the two add() calls matters.
  Sha1 sha;
  sha.add(info);
  sha.add("notes");
  std::string hash = sha.hex();
  for (auto& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The download address in the map's reply points back to the fake site, so the zip also comes
  // from loopback.
  site_.set_json("/maps/id/1a",
                 FakeSite::map("1a", hash, site_.base() + "/cdn/" + hash + ".zip", "Ünï"));
  site_.set("/cdn/" + hash + ".zip", {200, zip, "application/zip"});
  auto res = client().Post("/api/site/install", R"({"key":"1a"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  const json body = json::parse(res->body);
  EXPECT_EQ(body.value("name", ""), "1a (Ünï - Mapper)");
  // Reading the file through path_from_utf8 checks that the non-ASCII folder name reached the disk
  // intact.
  EXPECT_EQ(read_file(target() / path_from_utf8("1a (Ünï - Mapper)") / "E.dat"), "notes");
}

}  // namespace
}  // namespace vxp::testing
