// The service on Windows end to end: status and installs through the real runner and the
// fake adb.exe, with names that need quoting on the headset and names outside ASCII.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/folder_id.h"
#include "headset/process.h"
#include "headset/staging_owner.h"
#include "win_fixture.h"

namespace vxp::testing {
namespace {

using json = nlohmann::json;

// The state and the model of a status reply (the device list beside them is not looked at).
json state_and_model(const std::string& body) {
  const json all = json::parse(body);
  json picked{{"state", all.at("state")}};
  if (all.contains("model")) picked["model"] = all["model"];
  return picked;
}

class WinInstall : public WinServiceFixture {
 protected:
  json post(const std::string& archive, const std::string& filename, int* status = nullptr) {
    httplib::MultipartFormDataItems items = {{"map", archive, filename, "application/zip"}};
    auto res = client().Post("/api/push", items);
    if (!res) return json();
    if (status) *status = res->status;
    return json::parse(res->body, nullptr, false);
  }
};

TEST_F(WinInstall, StatusReadsTheToolThroughTheRunner) {
  auto res = client().Get("/api/quest/status");
  ASSERT_TRUE(res);
  EXPECT_EQ(state_and_model(res->body), json({{"state", "none"}}));

  ready_headset();
  res = client().Get("/api/quest/status");
  EXPECT_EQ(state_and_model(res->body), json({{"state", "no_mods"}, {"model", "Quest 3"}}));

  fs::create_directories(target());
  res = client().Get("/api/quest/status");
  EXPECT_EQ(state_and_model(res->body), json({{"state", "ok"}, {"model", "Quest 3"}}));
}

TEST_F(WinInstall, NoToolAnywhere) {
  fs::remove(base() / "bin" / "adb.exe");
  const auto old_path = std::wstring(L"PATH");
  std::wstring saved(32767, L'\0');
  saved.resize(::GetEnvironmentVariableW(L"PATH", saved.data(), 32767));
  ::SetEnvironmentVariableW(L"PATH", tmp().c_str());
  auto res = client().Get("/api/quest/status");
  ::SetEnvironmentVariableW(L"PATH", saved.c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(state_and_model(res->body), json({{"state", "no_adb"}}));
  EXPECT_TRUE(adb_calls().empty());
}

struct NameCase {
  const char* label;
  std::string folder;    // the map's folder in the archive
  std::string expected;  // the installed folder's name
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.label;
}

class WinInstallNames : public WinInstall, public ::testing::WithParamInterface<NameCase> {};

TEST_P(WinInstallNames, InstallsUnderTheCleanedName) {
  ready_headset();
  fs::create_directories(target());
  const auto& c = GetParam();
  const std::string archive = zip_bytes({{c.folder + "/Info.dat", "{}"},
                                         {c.folder + "/song.egg", std::string(70000, 's')},
                                         {c.folder + "/Übung.dat", "notes"}});
  int status = 0;
  const json reply = post(archive, "whatever.zip", &status);
  EXPECT_EQ(status, 200) << reply.dump();
  EXPECT_EQ(reply, json({{"ok", true}, {"folder", folder_id(c.expected)}, {"name", c.expected}}));

  const fs::path installed = target() / path_from_utf8(c.expected);
  EXPECT_EQ(read_file(installed / "song.egg"), std::string(70000, 's'));
  EXPECT_EQ(read_file(installed / L"Übung.dat"), "notes");
  // The staging folder has been moved into place, and the work folder is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(target().parent_path()), {}), 1);
  EXPECT_TRUE(fs::is_empty(tmp()));

  // The copy named the unpacked folder by its UTF-8 path, spaces and all.
  const auto calls = adb_calls();
  // Each command after the device list names the device: -s SERIAL push SRC DST.
  const auto copy_call = std::find_if(calls.begin(), calls.end(),
                                      [](const auto& c) { return c.size() > 2 && c[2] == "push"; });
  ASSERT_NE(copy_call, calls.end());
  ASSERT_EQ(copy_call->size(), 5u);
  EXPECT_EQ((*copy_call)[1], "1WMHH0ABC");
  const std::vector<std::string> copy(copy_call->begin() + 2, copy_call->end());
  EXPECT_NE(copy[1].find(c.folder), std::string::npos) << copy[1];
  EXPECT_NE(copy[1].find("tmp 日本"), std::string::npos) << copy[1];
  EXPECT_EQ(copy[2], QUEST_PATHS[0].substr(0, QUEST_PATHS[0].rfind('/')) + "/.vexmoor-push-" +
                         staging_owner());
}

INSTANTIATE_TEST_SUITE_P(Names, WinInstallNames,
                         ::testing::Values(NameCase{"apostrophe", "It's Over", "It's Over"},
                                           NameCase{"accents", "Ünïcödé & 'Co'", "Ünïcödé & 'Co'"},
                                           NameCase{"cjk", "日本語の地図", "日本語の地図"},
                                           NameCase{"shell", "$(rm x) `y` 100%", "(rm x) y 100%"}));

TEST_F(WinInstall, RootLayoutIsNamedAfterTheUploadWithWindowsPathRules) {
  ready_headset();
  fs::create_directories(target());
  const std::string archive = zip_bytes({{"Info.dat", "{}"}, {"a.egg", "x"}});
  int status = 0;
  EXPECT_EQ(post(archive, "maps\\Ça va.zip", &status),
            json({{"ok", true}, {"folder", "Ça va"}, {"name", "Ça va"}}));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(read_file(target() / L"Ça va" / "a.egg"), "x");
}

// The map list reads the folder through the same shell: a folder of that name with no
// Info.dat is a map the game cannot load, which the install replaces.
TEST_F(WinInstall, TheMapListSeesWhatIsOnTheHeadset) {
  ready_headset();
  write_file(target() / L"Ça va" / "old.egg", "o");
  write_file(target() / ".hidden" / "Info.dat", "{}");
  scenario("df",
           "Filesystem 1K-blocks Used Available Use% Mounted on\n"
           "/dev/fuse 1000 400 600 40% /storage/emulated\n");
  auto res = client().Get("/api/maps");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const json listed = json::parse(res->body);
  EXPECT_EQ(listed["free_bytes"], 600 * 1024);
  ASSERT_EQ(listed["maps"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["maps"][0]["folder"], "Ça va");
  EXPECT_EQ(listed["maps"][0]["broken"], true);
  EXPECT_EQ(listed["maps"][0]["bytes"], 1);

  int status = 0;
  const json reply = post(zip_bytes({{"Info.dat", "{}"}, {"a.egg", "x"}}), "Ça va.zip", &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(reply,
            json({{"ok", true}, {"folder", "Ça va"}, {"name", "Ça va"}, {"replaced", true}}));
  EXPECT_EQ(read_file(target() / L"Ça va" / "a.egg"), "x");
  EXPECT_FALSE(fs::exists(target() / L"Ça va" / "old.egg"));
}

TEST_F(WinInstall, BrokenArchiveAndFailedCopy) {
  ready_headset();
  fs::create_directories(target());
  int status = 0;
  EXPECT_EQ(post("not a zip", "x.zip", &status), json({{"error_code", "bad_zip"}}));
  EXPECT_EQ(status, 400);
  // Names that Windows refuses for a folder cannot be unpacked here.
  for (const char* folder : {"Say \"Hi\"", "x<y>", "what?"}) {
    EXPECT_EQ(post(zip_bytes({{std::string(folder) + "/Info.dat", "{}"}}), "x.zip", &status),
              json({{"error_code", "bad_zip"}}))
        << folder;
  }
  EXPECT_TRUE(fs::is_empty(tmp()));

  scenario("push_exit", "1");
  scenario("push_stdout", "adb: error: failed to copy 'x' to 'y': remote couldn't create file\r\n");
  const json reply = post(zip_bytes({{"Info.dat", "{}"}}), "x.zip", &status);
  EXPECT_EQ(status, 500);
  EXPECT_EQ(reply["error_code"], "push_failed");
  // The cause for the user; adb's own words, paths and all, under the details.
  EXPECT_EQ(reply["error"], "remote couldn't create file");
  EXPECT_NE(reply.value("details", "").find("failed to copy 'x' to 'y'"), std::string::npos)
      << reply.dump();
  EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(WinInstall, ACopyThatOutlastsItsLimitIsKilled) {
  service_->stop();
  thread_.join();
  ServiceOptions opts;
  opts.base = base();
  opts.temp_dir = tmp();
  opts.push_timeout = std::chrono::milliseconds(1500);
  service_ = std::make_unique<Service>(opts);
  port_ = service_->bind("127.0.0.1", 0);
  thread_ = std::thread([this] { service_->listen(); });
  while (!service_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  ready_headset();
  fs::create_directories(target());
  scenario("delay_push", "30");
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  const json reply = post(zip_bytes({{"Info.dat", "{}"}}), "x.zip", &status);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(status, 500);
  EXPECT_EQ(reply, json({{"error_code", "push_failed"}, {"error", "adb push timed out"}}));
}

}  // namespace
}  // namespace vxp::testing
