// Windows: the claim is a named mutex in the user's session; a later launch signals a named
// event, on which the first instance's thread waits.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16_win.h"
#include "desktop/single_instance.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

// Links a later launch hands over wait as files in a folder of the user's own, one per link,
// named so that they sort in the order they came; the event only says to look.
fs::path link_mailbox() {
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec) / L"vexmoor-push-links";
  fs::create_directories(dir, ec);
  return dir;
}

void post_link(const fs::path& mailbox, const std::string& link) {
  const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
  const fs::path file =
      mailbox / (std::to_string(stamp) + "-" + std::to_string(::GetCurrentProcessId()) + ".link");
  std::ofstream(file, std::ios::binary) << link;
}

std::vector<std::string> take_links(const fs::path& mailbox) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(mailbox, ec)) {
    if (e.path().extension() == L".link") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> links;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string link(MAX_LINK_BYTES, '\0');
    in.read(link.data(), static_cast<std::streamsize>(link.size()));
    link.resize(static_cast<size_t>(in.gcount()));
    in.close();
    fs::remove(f, ec);
    if (!link.empty()) links.push_back(link);
  }
  return links;
}

}  // namespace

Claim claim_instance(const std::string& given, OnLaunch on_raise) {
  const std::string link = given.substr(0, MAX_LINK_BYTES);
  const std::wstring name = L"Local\\" + to_utf16(APP_ID);
  // Both handles are kept until the process ends: the claim ends with it.
  HANDLE raise = ::CreateEventW(nullptr, FALSE, FALSE, (name + L".raise").c_str());
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex || !raise)
    throw InstanceError("cannot claim the instance: error " + std::to_string(::GetLastError()));
  const fs::path mailbox = link_mailbox();
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    if (!link.empty()) post_link(mailbox, link);
    ::SetEvent(raise);
    return Claim::handed_over;
  }
  std::thread([raise, mailbox, on_raise = std::move(on_raise)] {
    while (::WaitForSingleObject(raise, INFINITE) == WAIT_OBJECT_0) {
      const auto links = take_links(mailbox);
      if (links.empty()) on_raise("");
      for (const auto& l : links) on_raise(l);
    }
  }).detach();
  return Claim::first;
}

}  // namespace vxp
