// The desktop launcher's Windows parts: the app-mode browser window (with a fake msedge.exe),
// the storage and log folders, and the port probe.
#include <gtest/gtest.h>
#include <httplib.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/env_win.h"
#include "base/resources.h"
#include "base/temp_folder.h"
#include "base/utf8_path.h"
#include "desktop/app_window.h"
#include "desktop/launcher.h"
#include "desktop/port.h"
#include "desktop/web_storage.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test (nullptr unsets it) and puts the old value back.
class ScopedEnv {
 public:
  // The old value is read in the initialiser list, before the body overwrites it. The name is kept
  // as a pointer, so it must outlive the object; string literals do.
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name), old_(env_utf16(name)) {
    ::SetEnvironmentVariableW(name, value);
  }
  // Passing nullptr deletes the variable, so one that was unset before is unset again instead of
  // being left empty.
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// Gives the file's bytes unchanged, or an empty string if it cannot be opened.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a Program Files tree in a temporary folder, with the fake browser at the place where Edge
// is looked for.
class AppWindowWin : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(edge().parent_path());
    fs::copy_file(executable_dir() / "fake_browser.exe", edge());
  }
  fs::path programs() const { return dir_.path() / L"Program Files (x86)"; }
  fs::path edge() const { return programs() / L"Microsoft\\Edge\\Application\\msedge.exe"; }

  // Must stay the first member: x86_ takes its value from programs(), which needs the folder to
  // exist already. Destruction runs the other way, restoring the variables before the folder goes.
  TempFolder dir_{"vxp-test-"};
  ScopedEnv x86_{L"ProgramFiles(x86)", programs().c_str()};
  // This and LOCALAPPDATA point away from the real folders, so a browser installed on the machine
  // is not picked up.
  ScopedEnv x64_{L"ProgramFiles", L"C:\\nowhere"};
  ScopedEnv local_{L"LOCALAPPDATA", L"C:\\nowhere"};
};

TEST_F(AppWindowWin, StartsEdgeInAppModeWithItsOwnProfileAndWaitsForIt) {
  auto window = make_app_window();
  window->define(app_window("http://127.0.0.1:8766"));
  // The space and the non-ASCII letter test the quoting: the path has to reach the browser as one
  // argument.
  const fs::path storage = dir_.path() / L"Vexmoor Push ü" / L"webview";
  bool started = false;
  window->start([&] { started = true; }, false, storage);
  EXPECT_TRUE(started);
  // The file can be read at once because start() returns only after the browser has ended.
  EXPECT_EQ(read(edge().parent_path() / "args.txt"),
            "--app=http://127.0.0.1:8766\n"
            "--window-size=560,760\n"
            "--user-data-dir=" +
                utf8_of(storage) +
                "\n"
                "--no-first-run\n"
                "--no-default-browser-check\n");
}

TEST_F(AppWindowWin, ABrowserThatFailsIsAWindowFailure) {
  std::ofstream(edge().parent_path() / "exit.txt") << 21;
  auto window = make_app_window();
  window->define(app_window("http://127.0.0.1:8766"));
  EXPECT_THROW(window->start([] {}, false, std::nullopt), WindowError);
}

TEST_F(AppWindowWin, NoBrowserFailsTheDefinitionSoTheLauncherFallsBack) {
  fs::remove(edge());
  // With the copy removed, PATH must not lead to a real browser either. The error has to come from
  // define(), before any start.
  ScopedEnv path(L"PATH", dir_.path().c_str());
  auto window = make_app_window();
  EXPECT_THROW(window->define(app_window("http://127.0.0.1:8766")), WindowError);
}

TEST(StorageWin, LocalAppDataThenHome) {
  TempFolder dir("vxp-test-");
  const fs::path local = dir.path() / L"AppData 日本" / L"Local";
  {
    // The block ends this setting before the second half sets its own.
    ScopedEnv env(L"LOCALAPPDATA", local.c_str());
    EXPECT_EQ(web_storage_dir("Vexmoor Push"), local / L"Vexmoor Push" / L"webview");
    EXPECT_TRUE(fs::is_directory(local / L"Vexmoor Push" / L"webview"));
  }
  // An empty variable counts as missing, so the home folder is used next.
  ScopedEnv empty(L"LOCALAPPDATA", L"");
  ScopedEnv home(L"USERPROFILE", (dir.path() / L"Jörg").c_str());
  EXPECT_EQ(web_storage_dir("Vexmoor Push"), dir.path() / L"Jörg" / L"Vexmoor Push" / L"webview");
}

TEST(LogWin, MissingStreamsGoToTheLogInTemp) {
  TempFolder dir("vxp-test-");
  const fs::path temp = dir.path() / L"Temp ü";
  fs::create_directories(temp);
  // Windows looks at TMP before TEMP when asked for the temporary folder; setting both leaves no
  // way to the real one.
  ScopedEnv tmp(L"TMP", temp.c_str());
  ScopedEnv tmp2(L"TEMP", temp.c_str());
  // A process started without standard streams, as a GUI program is.
  const fs::path exe = executable_dir() / "log_child.exe";
  // CreateProcessW may write to the command line, so it needs this mutable string. The quotes keep
  // a path with spaces together.
  std::wstring line = L"\"" + exe.wstring() + L"\"";
  for (int run = 0; run < 2; ++run) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;  // all three null
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE,
                                 DETACHED_PROCESS, nullptr, nullptr, &si, &pi));
    ::WaitForSingleObject(pi.hProcess, 20000);
    // Stays 99 if the exit code cannot be read. A child still running after the 20 seconds reports
    // a nonzero code too, so neither case passes as success.
    DWORD code = 99;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u) << read(temp / "why.txt");
  }
  // Appended to, never truncated.
  const std::string once = "out: Ünïcödé\nerr: 日本\n";
  // The file is read as bytes, so this also requires plain \n line ends.
  EXPECT_EQ(read(temp / "vexmoor-push.log"), once + once);
}

TEST(PortWin, TakenPortGivesAnotherWithoutSharingIt) {
  httplib::Server holder;
  // Exclusive use stops another socket from binding the same port even with address reuse on.
  holder.set_socket_options([](socket_t sock) {
    BOOL yes = TRUE;
    ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                 sizeof yes);
  });
  const int held = holder.bind_to_any_port("127.0.0.1");
  ASSERT_GT(held, 0);
  const int port = pick_port(held);
  EXPECT_NE(port, held);
  EXPECT_GT(port, 0);
  // Works because pick_port does not keep the port it returned bound.
  EXPECT_EQ(pick_port(port), port);  // a free one is taken as it is
}

}  // namespace
}  // namespace vxp
