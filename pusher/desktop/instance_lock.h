// The single-instance claim without a session bus: a lock file and a Unix socket in a folder
// private to the user. The holder of the lock listens on the socket; a later launch that finds
// the lock taken connects and asks the holder to raise. The holder's callback runs on its
// listening thread; the object itself is for one thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "desktop/single_instance.h"

namespace vxp {

// $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user's that no one else
// may enter; else <temporary folder>/vexmoor-push-<uid>, created private to the user. Throws
// std::system_error when neither can be had safely.
std::filesystem::path runtime_folder();

class InstanceLock {
 public:
  // Takes `<folder>/vexmoor-push.lock` and listens on `<folder>/vexmoor-push.sock`, or, when
  // another process holds the lock, asks it to raise, handing it `link` when there is one
  // (and takes the lock after all should that process end meanwhile). Throws InstanceError
  // when the holder gives no answer within `patience`, std::system_error when the folder
  // cannot be used.
  InstanceLock(const std::filesystem::path& folder, OnLaunch on_raise,
               std::chrono::milliseconds patience = std::chrono::seconds(3),
               const std::string& link = "");
  ~InstanceLock();  // stops listening and gives the lock up
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Claim outcome() const { return outcome_; }

 private:
  void listen_on(const std::filesystem::path& socket);
  void serve();

  OnLaunch on_raise_;
  Claim outcome_ = Claim::handed_over;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::thread listener_;
};

}  // namespace vxp
