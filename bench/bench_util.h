// Small helpers shared by the benchmark commands: timing, medians, a child server process.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vxp::bench {

inline double seconds_of(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A field of /proc/<pid>/status in KiB (VmRSS, VmHWM).
inline long proc_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

inline pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> c;
  for (auto& a : argv) c.push_back(const_cast<char*>(a.c_str()));
  c.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, c[0], nullptr, nullptr, c.data(), environ) != 0) {
    std::perror("spawn");
    std::exit(1);
  }
  return pid;
}

inline void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

inline void prepend_path(const std::filesystem::path& dir) {
  const char* old = std::getenv("PATH");
  setenv("PATH", (dir.string() + ":" + (old ? old : "")).c_str(), 1);
}

// The pushserver program to measure: $VXP_BENCH_PUSHSERVER (another build's, for figures
// before and after a change) or `built`, this tree's.
inline std::string pushserver_program(const char* built) {
  const char* other = std::getenv("VXP_BENCH_PUSHSERVER");
  return other && *other ? other : built;
}

// Ends the benchmark with `what` when a step it relies on did not happen.
inline void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

inline double ms_of(const std::function<void()>& fn) {
  return seconds_of(fn) * 1e3;
}

// One figure of a listing benchmark beside one adb round trip, against its goal.
inline void listing_line(const char* what, double value, double floor, double goal) {
  std::printf("%-34s %8.1f ms   adb round trip %6.1f ms   ratio %6.1f   %s (goal <= %.0f ms)\n",
              what, value, floor, value / floor, value <= goal ? "met" : "MISSED", goal);
  std::fflush(stdout);
}

}  // namespace vxp::bench
