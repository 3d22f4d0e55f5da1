// web_storage_dir for each platform row, with the environment pointed into a scratch folder.
#include "desktop/web_storage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "base/temp_folder.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;

// Checks which folder web_storage_dir picks and creates for each platform value, with HOME,
// LOCALAPPDATA and XDG_DATA_HOME under the tests' control. The fixture clears the three variables
// before each test, points HOME into a temporary folder and puts the saved values back afterwards,
// so a test sets just the ones its case needs. One table of rows covers the choice of base folder;
// another puts a regular file in the way and expects nullopt. Single tests cover a relative XDG
// path and a folder that already holds something.
class WebStorage : public testing::Test {
 protected:
  void SetUp() override {
    // Only "home" is made here. "appdata" and "xdg" do not exist before the call, so their rows
    // also show that a missing base folder is created.
    fs::create_directories(root_ / "home");
    for (const char* name : {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME"}) {
      // Copied into a string before unsetenv, which may invalidate the pointer. A variable that
      // was not set gets no entry.
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      ::unsetenv(name);
    }
    ::setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override {
    // Clears all three first, so a variable that had no saved entry ends up unset again.
    for (const char* name : {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME"}) ::unsetenv(name);
    for (auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Must stay above root_: members are initialized in declaration order, and root_ reads this one.
  const TempFolder folder_{"vxp-storage-"};
  const fs::path root_ = folder_.path();
  std::vector<std::pair<std::string, std::string>> saved_;
};

struct Row {
  const char* name;
  Platform platform;
  const char* localappdata;  // null: unset
  const char* xdg_data_home;
  const char* expected;  // below the scratch folder; "<rel>" marks a path used as given
};

void PrintTo(const Row& c, std::ostream* os) {
  *os << c.name;
}

class WebStorageRows : public WebStorage, public testing::WithParamInterface<Row> {};

TEST_P(WebStorageRows, PicksTheBaseFolderAndCreatesTheWebviewFolder) {
  const Row& r = GetParam();
  // An empty value stays empty, because root_ / "" would give a non-empty path and the row would
  // no longer test an empty variable. "xdg" becomes <scratch>/xdg.
  auto under = [&](const char* v) {
    return v && *v ? (root_ / v).string() : std::string(v ? v : "");
  };
  if (r.localappdata) ::setenv("LOCALAPPDATA", under(r.localappdata).c_str(), 1);
  if (r.xdg_data_home) ::setenv("XDG_DATA_HOME", under(r.xdg_data_home).c_str(), 1);

  auto dir = web_storage_dir("Vexmoor Push", r.platform);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, root_ / r.expected);
  EXPECT_TRUE(fs::is_directory(*dir));
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, WebStorageRows,
    testing::Values(Row{"WindowsLocalAppData", Platform::windows, "appdata", "xdg",
                        "appdata/Vexmoor Push/webview"},
                    Row{"WindowsEmptyLocalAppDataMeansHome", Platform::windows, "", nullptr,
                        "home/Vexmoor Push/webview"},
                    Row{"WindowsUnsetMeansHome", Platform::windows, nullptr, nullptr,
                        "home/Vexmoor Push/webview"},
                    Row{"MacIgnoresTheEnvironment", Platform::macos, "appdata", "xdg",
                        "home/Library/Application Support/Vexmoor Push/webview"},
                    Row{"OtherXdgDataHome", Platform::other, "appdata", "xdg",
                        "xdg/Vexmoor Push/webview"},
                    Row{"OtherEmptyXdgMeansLocalShare", Platform::other, nullptr, "",
                        "home/.local/share/Vexmoor Push/webview"},
                    Row{"OtherUnsetMeansLocalShare", Platform::other, nullptr, nullptr,
                        "home/.local/share/Vexmoor Push/webview"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebStorage, ARelativeXdgDataHomeIsUsedAsItIs) {
  const fs::path cwd = fs::current_path();
  fs::current_path(root_);
  ::setenv("XDG_DATA_HOME", "rel/data", 1);
  auto dir = web_storage_dir("Vexmoor Push", Platform::other);
  // The working directory belongs to the whole process, so it is put back before the ASSERT below
  // can leave the test.
  fs::current_path(cwd);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, fs::path("rel/data/Vexmoor Push/webview"));
  EXPECT_TRUE(fs::is_directory(root_ / "rel/data/Vexmoor Push/webview"));
}

TEST_F(WebStorage, AnExistingFolderIsKeptWithWhatItHolds) {
  const fs::path dir = root_ / "home/.local/share/Vexmoor Push/webview";
  fs::create_directories(dir);
  std::ofstream(dir / "kept") << "x";
  EXPECT_EQ(web_storage_dir("Vexmoor Push", Platform::other), dir);
  EXPECT_TRUE(fs::exists(dir / "kept"));
}

struct Blocker {
  const char* name;
  const char* file;  // a regular file put at this path below the home folder
};

void PrintTo(const Blocker& c, std::ostream* os) {
  *os << c.name;
}

class WebStorageBlocked : public WebStorage, public testing::WithParamInterface<Blocker> {};

TEST_P(WebStorageBlocked, ReturnsNothingWhenAFileIsInTheWay) {
  // For "AtAParent" the file takes the place of "Vexmoor Push", so no "webview" can be made below
  // it.
  const fs::path file = root_ / "home" / GetParam().file;
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  EXPECT_EQ(web_storage_dir("Vexmoor Push", Platform::other), std::nullopt);
  EXPECT_TRUE(fs::is_regular_file(file));
}

INSTANTIATE_TEST_SUITE_P(Files, WebStorageBlocked,
                         testing::Values(Blocker{"AtTheFolder",
                                                 ".local/share/Vexmoor Push/webview"},
                                         Blocker{"AtAParent", ".local/share/Vexmoor Push"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxp
