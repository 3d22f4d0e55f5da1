#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/atomic_file.h"
#include "base/eintr.h"
#include "base/scoped_fd.h"

namespace vxp {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

void replace_file(const std::filesystem::path& path, std::string_view bytes) {
  // Hidden, in the same folder (a rename never crosses file systems), private to the user.
  // (Appended piece by piece: GCC 12's -Wrestrict misreads "." + string&& at -O3.)
  std::string leaf = ".";
  leaf += path.filename().string();
  leaf += ".XXXXXX";
  std::string temp = (path.parent_path() / leaf).string();
  ScopedFd fd(::mkstemp(temp.data()));
  if (!fd.valid()) fail("temporary file");
  struct Removal {
    const std::string& name;
    bool armed = true;
    ~Removal() {
      if (armed) ::unlink(name.c_str());
    }
  } removal{temp};
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        retry_on_eintr([&] { return ::write(fd.get(), bytes.data() + done, bytes.size() - done); });
    if (n < 0) fail("write");
    done += static_cast<size_t>(n);
  }
  // On the disk before the name points at it: a crash after the rename finds the new bytes.
  if (retry_on_eintr([&] { return ::fsync(fd.get()); }) != 0) fail("fsync");
  if (fd.close() != 0) fail("close");
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("rename");
  removal.armed = false;
  // The rename itself on the disk; a folder that cannot be synced changes nothing above.
  ScopedFd dir(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) retry_on_eintr([&] { return ::fsync(dir.get()); });
}

}  // namespace vxp
