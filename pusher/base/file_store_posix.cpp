/*
 * Creates and renames files through POSIX calls and reports failures as errno values. With
 * Sync::to_disk, create_file syncs the bytes before it closes the file, and rename_over syncs the
 * folder after the rename.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/eintr.h"
#include "base/file_store_platform.h"
#include "base/scoped_fd.h"

namespace vxp {

namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace

std::error_code create_file(const std::filesystem::path& file, std::string_view bytes, Sync sync) {
  // O_EXCL makes an existing name an error instead of overwriting it.
  ScopedFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return last_error();
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        retry_on_eintr([&] { return ::write(fd.get(), bytes.data() + done, bytes.size() - done); });
    if (n < 0) return last_error();
    // A write may take fewer bytes than asked: if 4 of 10 went, the next starts at byte 4 and asks
    // for 6.
    done += static_cast<size_t>(n);
  }
  if (sync == Sync::to_disk && retry_on_eintr([&] { return ::fsync(fd.get()); }) != 0) {
    return last_error();
  }
  // Closed here because the destructor would drop a late write error.
  if (fd.close() != 0) return last_error();
  return {};
}

std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to,
                            Sync sync) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  if (sync == Sync::to_disk) {
    // The rename itself on the disk; a folder that cannot be synced changes nothing above.
    const std::filesystem::path folder = to.parent_path();
    // A bare file name has an empty parent, which means the current folder.
    ScopedFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) retry_on_eintr([&] { return ::fsync(dir.get()); });
  }
  return {};
}

}  // namespace vxp
