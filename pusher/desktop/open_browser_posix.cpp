#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

#include "desktop/open_browser.h"

extern char** environ;

namespace vxp {

void open_browser(const std::string& url) {
  std::string command = VXP_OPEN_COMMAND;
  std::string arg = url;
  std::vector<char*> argv{command.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
  // Some openers stay until the browser quits; reap it whenever it ends.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace vxp
