/*
 * Looks for a Chromium-family browser on the PATH and runs a command as a child process, blocking
 * the caller until it ends.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "base/path_search.h"
#include "desktop/app_window.h"

extern char** environ;

namespace vxp {

std::optional<std::filesystem::path> find_app_browser() {
  for (const char* name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
                           "microsoft-edge"}) {
    if (auto found = find_on_path(name)) return found;
  }
  return std::nullopt;
}

int run_until_exit(const std::vector<std::string>& argv) {
  std::vector<char*> cargv;
  // These pointers borrow argv's strings, which outlive the spawn.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number rather than setting errno, and does not search the PATH.
  if (int rc = ::posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ); rc != 0) {
    throw WindowError("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw WindowError(std::string("waitpid: ") + std::strerror(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shell's convention for a child killed by a signal: SIGKILL, 9, gives 137.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace vxp
