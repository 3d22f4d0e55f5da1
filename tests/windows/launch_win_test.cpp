// The real pushserver.exe on 127.0.0.1:8766, with the fake adb.exe on PATH.
#include <gtest/gtest.h>
#include <httplib.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/env_win.h"
#include "base/resources.h"
#include "base/temp_folder.h"
#include "base/utf8_path.h"
#include "desktop/port.h"
#include "headset/process.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

TEST(WinLaunch, PushserverServesAndASecondCopyCannotTakeThePort) {
  TempFolder dir("vxp-test-");
  fs::create_directories(dir.path() / L"tools ü");
  fs::copy_file(executable_dir() / "fake_adb.exe", dir.path() / L"tools ü" / "adb.exe");
  ::SetEnvironmentVariableW(L"FAKE_ADB_DIR", dir.path().c_str());
  const std::wstring old_path = env_utf16(L"PATH").value_or(L"");
  ::SetEnvironmentVariableW(L"PATH", (dir.path() / L"tools ü").wstring().c_str());

  // Another program on 8766 would answer in our place: say so rather than test it.
  ASSERT_EQ(pick_port(8766), 8766) << "127.0.0.1:8766 is another program's";

  const fs::path exe = executable_dir() / "pushserver.exe";
  std::wstring line = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &si, &pi));
  ::SetEnvironmentVariableW(L"PATH", old_path.c_str());
  ::CloseHandle(pi.hThread);

  httplib::Client client("127.0.0.1", 8766);
  client.set_connection_timeout(1, 0);
  auto page = client.Get("/");
  // Wine starts a program slowly on a busy machine: up to 30 s.
  for (int i = 0; i < 300 && !page; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    page = client.Get("/");
  }
  ASSERT_TRUE(page);
  // Had the port been another program's, ours would have ended at once.
  ASSERT_EQ(::WaitForSingleObject(pi.hProcess, 200), static_cast<DWORD>(WAIT_TIMEOUT))
      << "pushserver.exe ended: is 127.0.0.1:8766 another program's?";
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<html"), std::string::npos);

  auto status = client.Get("/api/quest/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(json::parse(status->body).at("state"), "none");  // the fake lists no device
  EXPECT_TRUE(fs::exists(dir.path() / "log"));               // and it was asked

  // A second copy finds the port taken and says so.
  auto second = system_runner().run({utf8_of(exe)}, std::chrono::seconds(20));
  EXPECT_EQ(second.returncode, 1);
  EXPECT_NE(second.std_err.find("cannot listen on 127.0.0.1:8766"), std::string::npos);

  ::TerminateProcess(pi.hProcess, 0);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  ::CloseHandle(pi.hProcess);
}

}  // namespace
}  // namespace vxp
