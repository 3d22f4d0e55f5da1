// The machine's id (systemd's, else D-Bus's) and the process-id namespace; kill(pid, 0).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "base/text.h"
#include "headset/staging_owner.h"

namespace vxp {

std::string machine_identity() {
  std::string id;
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(file);
    if (std::getline(in, id) && !trim(id).empty()) break;
    id.clear();
  }
  if (trim(id).empty()) return "";
  // Pids are numbered per namespace: one of another namespace is not ours to judge.
  char ns[128] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
  return trim(id) + "\n" + (n > 0 ? std::string(ns, static_cast<size_t>(n)) : std::string());
}

bool process_alive(long pid) {
  if (pid <= 0) return true;  // no process of ours: never judged gone
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace vxp
