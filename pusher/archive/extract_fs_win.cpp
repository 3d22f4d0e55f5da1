/*
 * Writes unpacked files through Win32 handles and asks std::filesystem for space and folders.
 * create_file hands out a WinFile, which the caller writes to and then closes; failures carry the
 * Windows error code in the system category, which is_disk_full looks at.
 */
#include <windows.h>

#include <system_error>

#include "archive/extract_fs.h"

namespace vxp {

namespace {

// Call it directly after the failed call, before another call replaces the thread's last error.
[[noreturn]] void throw_last_error(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

class WinFile final : public OutputFile {
 public:
  explicit WinFile(HANDLE h) : h_(h) {}
  // Closes a file dropped without close(), as when a write has thrown; an error is not reported
  // here.
  ~WinFile() override {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  // A copy would close the same handle a second time.
  WinFile(const WinFile&) = delete;
  WinFile& operator=(const WinFile&) = delete;

  void write(const char* data, std::size_t size) override {
    while (size > 0) {
      // WriteFile takes a 32-bit count, and 4 GiB cast directly would become 0 and never advance.
      // Pieces of 1 GiB avoid that: 3 GiB takes at least three calls.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
      DWORD done = 0;
      if (!::WriteFile(h_, data, chunk, &done, nullptr)) throw_last_error("write");
      data += done;
      size -= done;
    }
  }

  void close() override {
    const HANDLE h = h_;
    // Cleared before the close, so the destructor does not close the handle again when this
    // throws.
    h_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(h)) throw_last_error("close");
  }

 private:
  HANDLE h_;
};

class WinFs final : public ExtractFs {
 public:
  std::uintmax_t free_space(const std::filesystem::path& path) override {
    return std::filesystem::space(existing(path)).available;
  }

  std::uintmax_t capacity(const std::filesystem::path& path) override {
    return std::filesystem::space(existing(path)).capacity;
  }

  void create_folders(const std::filesystem::path& folder) override {
    std::filesystem::create_directories(folder);
  }

  // A link or junction in the file's place is opened as itself, not followed.
  std::unique_ptr<OutputFile> create_file(const std::filesystem::path& file) override {
    // Share mode 0 keeps others from opening the file while it is written; CREATE_ALWAYS empties
    // one that exists.
    const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw_last_error("open");
    return std::make_unique<WinFile>(h);
  }

 private:
  // `path`, or its nearest ancestor that exists.
  static std::filesystem::path existing(const std::filesystem::path& path) {
    std::filesystem::path probe = path;
    // Z:\a\b with only Z:\a present gives Z:\a. A drive root has no relative part, so the loop
    // ends even when the drive is missing.
    while (!std::filesystem::exists(probe) && probe.has_relative_path()) {
      probe = probe.parent_path();
    }
    return probe.empty() ? "." : probe;
  }
};

}  // namespace

bool is_disk_full(const std::system_error& e) {
  if (e.code() == std::errc::no_space_on_device) return true;
  const int v = e.code().value();
  // The numbers mean a full disk only in the system category; in another category the same values
  // would be different errors.
  return e.code().category() == std::system_category() &&
         (v == ERROR_DISK_FULL || v == ERROR_HANDLE_DISK_FULL);
}

ExtractFs& host_fs() {
  static WinFs fs;
  return fs;
}

}  // namespace vxp
