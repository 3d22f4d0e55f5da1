// Finding a program the way Windows resolves a bare command name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/env_win.h"
#include "base/path_search.h"
#include "base/temp_folder.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is read in the initializer list, before the body overwrites the variable.
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name), old_(env_utf16(name)) {
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  // A variable that was unset before comes back as unset, not empty: a null value makes
  // SetEnvironmentVariableW delete it.
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Held as a pointer, not copied, so the name must outlive the object; the tests pass literals.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// Windows names compare without letter case; the extension comes from PATHEXT as written.
std::wstring found(const std::string& name) {
  // No match becomes "(none)", which lower-casing leaves alone, so tests can compare with it
  // directly.
  auto p = find_on_path(name);
  std::wstring s = p ? p->wstring() : L"(none)";
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring lower(const fs::path& p) {
  std::wstring s = p.wstring();
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

class PathSearch : public ::testing::Test {
 protected:
  TempFolder dir_{"vxp-test-"};
  fs::path a() const { return dir_.path() / L"a"; }
  fs::path b() const { return dir_.path() / L"b ü 日本"; }
};

TEST_F(PathSearch, FirstFolderWithAMatchWins) {
  touch(a() / "adb.exe");
  touch(b() / "adb.exe");
  // Both folders hold adb.exe, so only the order in PATH, b before a, decides the result.
  ScopedEnv path(L"PATH", b().wstring() + L";" + a().wstring());
  EXPECT_EQ(found("adb"), lower(b() / "adb.EXE"));
}

TEST_F(PathSearch, ExtensionsAreTriedInPathextOrder) {
  touch(a() / "adb.com");
  touch(a() / "adb.exe");
  ScopedEnv path(L"PATH", a().wstring());
  {
    // The inner block puts PATHEXT back before the next ScopedEnv reads it, so the two orders
    // never nest.
    ScopedEnv ext(L"PATHEXT", L".EXE;.COM");
    EXPECT_EQ(found("adb"), lower(a() / "adb.EXE"));
  }
  ScopedEnv ext(L"PATHEXT", L".COM;.EXE");
  EXPECT_EQ(found("adb"), lower(a() / "adb.COM"));
}

TEST_F(PathSearch, BatchFilesAreNeverChosen) {
  touch(a() / "adb.bat");
  touch(a() / "adb.cmd");
  touch(b() / "adb.exe");
  ScopedEnv path(L"PATH", a().wstring() + L";" + b().wstring());
  // The batch files have every advantage, an earlier folder and earlier extensions, and are still
  // passed over for b's adb.exe.
  ScopedEnv ext(L"PATHEXT", L".BAT;.CMD;.EXE");
  EXPECT_EQ(found("adb"), lower(b() / "adb.EXE"));
}

TEST_F(PathSearch, QuotedAndEmptyEntriesAndFoldersNamedLikeTheTool) {
  fs::create_directories(a() / "adb.exe");  // a folder is not a program
  touch(b() / "adb.exe");
  // The leading, doubled and trailing semicolons make empty entries, and b's entry is wrapped in
  // quotes that are not part of its path.
  ScopedEnv path(L"PATH", L";" + a().wstring() + L";;\"" + b().wstring() + L"\";");
  EXPECT_EQ(found("adb"), lower(b() / "adb.EXE"));
}

TEST_F(PathSearch, NothingFound) {
  touch(a() / "adb");  // no extension of PATHEXT
  ScopedEnv path(L"PATH", a().wstring());
  EXPECT_EQ(found("adb"), L"(none)");
}

TEST_F(PathSearch, TheCurrentFolderIsNotSearched) {
  touch(a() / "adb.exe");
  const fs::path old = fs::current_path();
  // The current folder belongs to the whole process, and Windows will not delete a folder while it
  // is current, so it must be put back before dir_ is cleaned up.
  fs::current_path(a());
  // PATH names only b, which this test never creates, so the one adb.exe could come only from the
  // current folder.
  ScopedEnv path(L"PATH", b().wstring());
  EXPECT_EQ(found("adb"), L"(none)");
  fs::current_path(old);
}

}  // namespace
}  // namespace vxp
