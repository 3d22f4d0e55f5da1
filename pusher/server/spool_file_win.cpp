// Windows: a hidden temporary file in the temporary folder, marked for deletion while it is
// open (so a crash leaves nothing behind), renamed into the work folder at the end with the
// mark cleared: no second copy is made. Across volumes save_as copies it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "server/spool_file.h"

namespace vxp {

namespace {

constexpr size_t kBufferSize = 1 << 20;

// The default argument is evaluated at each call, so it picks up the error of the Win32 call just
// made. Where another call has run in between, pass the saved code instead.
[[noreturn]] void fail(const char* what, DWORD code = ::GetLastError()) {
  throw std::system_error(static_cast<int>(code), std::system_category(), what);
}

// The descriptor keeps ownership of the handle, so the result must not be closed.
HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

void set_delete_on_close(HANDLE h, bool on) {
  FILE_DISPOSITION_INFO info{on};
  if (!::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info)) {
    fail("spool file");
  }
}

// WriteFile takes a 32-bit count, so 3 GiB goes out in pieces of at most 1 GiB. `written` grows
// after each piece and stays right if a later one throws.
void write_all(HANDLE h, const char* data, size_t size, size_t& written) {
  while (size > 0) {
    DWORD done = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::WriteFile(h, data, chunk, &done, nullptr)) fail("spool write");
    data += done;
    size -= done;
    written += done;
  }
}

bool rename_to(HANDLE h, const std::filesystem::path& path) {
  const std::wstring name = path.wstring();
  // The name follows the struct in the same block. FileNameLength counts bytes without the
  // terminator: a name of 10 characters gives 20.
  std::vector<char> storage(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  // An existing file at `path` makes the rename fail, just as CREATE_NEW does for the copy in
  // save_as.
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  info->FileName[name.size()] = L'\0';
  return ::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(storage.size()));
}

}  // namespace

SpoolFile::SpoolFile(const std::filesystem::path& dir) {
  buffer_.reserve(kBufferSize);
  std::random_device rd;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    const auto name = dir / (L"vxspool-" + std::to_wstring(rd()) + L".tmp");
    // DELETE access is needed both for the deletion mark and for the rename.
    h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) fail("spool file");
  }
  if (h == INVALID_HANDLE_VALUE) fail("spool file");
  fd_.reset(::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY));
  // Until the descriptor exists nothing else owns `h`, so it is closed by hand. _open_osfhandle
  // reports through errno, hence the explicit code.
  if (!fd_.valid()) {
    ::CloseHandle(h);
    fail("spool file", ERROR_TOO_MANY_OPEN_FILES);
  }
  set_delete_on_close(h, true);
  linkable_ = true;
}

void SpoolFile::write(const char* data, size_t size) {
  // With 1,000,000 bytes waiting, a piece of 100,000 would pass 1,048,576, so the waiting bytes go
  // out first. This also keeps the order when a large piece skips the buffer.
  if (buffer_.size() + size > kBufferSize) flush();
  if (size >= kBufferSize) {
    write_all(handle_of(fd_.get()), data, size, size_);
  } else {
    buffer_.insert(buffer_.end(), data, data + size);
  }
}

void SpoolFile::flush() {
  write_all(handle_of(fd_.get()), buffer_.data(), buffer_.size(), size_);
  buffer_.clear();
}

void SpoolFile::save_as(const std::filesystem::path& path) {
  flush();
  const HANDLE h = handle_of(fd_.get());
  // With the mark still set, the file would be deleted on close even under its new name.
  set_delete_on_close(h, false);
  if (rename_to(h, path)) return;
  // Saved now, because setting the mark again may overwrite the last error.
  const DWORD code = ::GetLastError();
  set_delete_on_close(h, true);
  if (code != ERROR_NOT_SAME_DEVICE) fail("save upload", code);

  HANDLE out = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) fail("save upload");
  struct Closer {
    HANDLE h;
    ~Closer() { ::CloseHandle(h); }
  } closer{out};
  LARGE_INTEGER zero{};
  // The writes left the file position at the end, so reading has to start over from the beginning.
  if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) fail("save upload");
  std::vector<char> chunk(kBufferSize);
  size_t copied = 0;
  while (copied < size_) {
    DWORD got = 0;
    if (!::ReadFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      fail("save upload");
    }
    // At the end of the file ReadFile succeeds with 0 bytes; without this check a file shorter
    // than `size_` would loop forever.
    if (got == 0) fail("save upload", ERROR_HANDLE_EOF);
    // `size_` is the limit of this loop, so the copy's count goes elsewhere.
    size_t ignored = 0;
    write_all(out, chunk.data(), got, ignored);
    copied += got;
  }
}

}  // namespace vxp
