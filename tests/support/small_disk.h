// A small tmpfs over a folder, in a user and mount namespace of the calling process's own, for
// tests of a full disk. Call it in a child process that has one thread (a fork of the test).
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vxp::testing {

// Mounts a tmpfs of `size` ("1m") over `dir`: false when the system allows no such namespace.
inline bool mount_small_disk(const std::filesystem::path& dir, const char* size) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
  put("/proc/self/setgroups", "deny");
  put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
  put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + std::string(size)).c_str()) == 0;
}

}  // namespace vxp::testing
