/*
 * Each Entry puts a pointer to itself on a list for its lifetime, which is why it can be neither
 * copied nor moved. Cancelling only sets flags; the install itself leaves by the exception that
 * check() throws, and its Entry's destructor then takes it off the list.
 */
#include "library/install_jobs.h"

#include <algorithm>

#include "library/install_failure.h"

namespace vxp {

InstallJobs::Entry::Entry(InstallJobs& jobs, std::string id) : jobs_(jobs), id_(std::move(id)) {
  std::lock_guard lock(jobs_.mu_);
  jobs_.running_.push_back(this);
}

InstallJobs::Entry::~Entry() {
  {
    std::lock_guard lock(jobs_.mu_);
    std::erase(jobs_.running_, this);
  }
  jobs_.ended_.notify_all();
}

void InstallJobs::Entry::check() const {
  if (flag_.cancelled()) throw InstallFailure(409, "cancelled");
}

bool InstallJobs::cancel(const std::string& id) {
  std::lock_guard lock(mu_);
  bool found = false;
  // No early exit: nothing keeps two installs from sharing an id.
  for (Entry* e : running_) {
    if (e->id_ == id) {
      e->flag_.cancel();
      found = true;
    }
  }
  return found;
}

bool InstallJobs::cancel_all(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  for (Entry* e : running_) e->flag_.cancel();
  // The wait releases mu_, which the ending entries need to unregister.
  return ended_.wait_for(lock, limit, [this] { return running_.empty(); });
}

bool valid_job_id(const std::string& id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace vxp
