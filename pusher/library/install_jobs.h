// The installs under way that may be cancelled: each registers under the id its caller gave it
// (the page names every install it sends) for as long as it runs, and a cancel sets its flag.
// The copy stops at once (its adb child is killed, the staging folder removed); the other stages
// look at the flag between their steps. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/cancel_flag.h"

namespace vxp {

class InstallJobs {
 public:
  // One install under way, registered from construction to destruction.
  class Entry {
   public:
    // `id` may be empty: such an install is cancelled only by cancel_all().
    Entry(InstallJobs& jobs, std::string id);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const CancelFlag& flag() const { return flag_; }
    // Throws InstallFailure 409 "cancelled" once the install has been cancelled.
    void check() const;

   private:
    friend class InstallJobs;
    InstallJobs& jobs_;
    const std::string id_;
    CancelFlag flag_;
  };

  // Cancels the installs registered under `id`; false when none runs.
  bool cancel(const std::string& id);
  // Cancels every install under way and waits until they have ended or `limit` has passed;
  // true when none is left.
  bool cancel_all(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  std::vector<Entry*> running_;
};

// Whether `id` can name an install: 1 to 64 letters, digits, '-' or '_'.
bool valid_job_id(const std::string& id);

}  // namespace vxp
