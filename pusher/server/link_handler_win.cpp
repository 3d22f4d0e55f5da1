// The handler through the per-user registry: HKCU\Software\Classes\beatsaver and
// HKCU\Software\Classes\bsplaylist, each with the URL protocol's values and
// shell\open\command naming vexmoor-push.exe beside this program.
#include <windows.h>

#include <filesystem>
#include <string>

#include "base/utf16_win.h"
#include "server/link_handler.h"

namespace vxp {

namespace {

// Each scheme's key and its description: the maps' one-click links and the playlists'.
struct Scheme {
  const wchar_t* key;
  const wchar_t* description;
};
const Scheme SCHEMES[] = {{L"Software\\Classes\\beatsaver", L"URL:BeatSaver One-Click"},
                          {L"Software\\Classes\\bsplaylist", L"URL:BeatSaver Playlist One-Click"}};

std::filesystem::path app_exe() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path() / L"vexmoor-push.exe";
}

std::wstring command() {
  return L"\"" + app_exe().wstring() + L"\" \"%1\"";
}

void set_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY h = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS) {
    throw LinkHandlerError("cannot create HKCU\\" + to_utf8(key));
  }
  const LONG r = ::RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(h);
  if (r != ERROR_SUCCESS) throw LinkHandlerError("cannot write HKCU\\" + to_utf8(key));
}

std::wstring get_value(const std::wstring& key) {
  wchar_t data[4096];
  DWORD size = sizeof data;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS) {
    return {};
  }
  return data;
}

}  // namespace

bool is_link_handler(ProcessRunner&) {
  for (const Scheme& s : SCHEMES) {
    if (_wcsicmp(get_value(std::wstring(s.key) + L"\\shell\\open\\command").c_str(),
                 command().c_str()) != 0) {
      return false;
    }
  }
  return true;
}

void make_link_handler(ProcessRunner&) {
  for (const Scheme& s : SCHEMES) {
    const std::wstring root = s.key;
    set_value(root, nullptr, s.description);
    set_value(root, L"URL Protocol", L"");
    set_value(root + L"\\DefaultIcon", nullptr, L"\"" + app_exe().wstring() + L"\",0");
    set_value(root + L"\\shell\\open\\command", nullptr, command());
  }
}

}  // namespace vxp
