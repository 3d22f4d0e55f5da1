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
    if (!id_.empty()) {
      jobs_.ended_ids_.push_back(id_);
      if (jobs_.ended_ids_.size() > ENDED_KEPT) jobs_.ended_ids_.pop_front();
    }
  }
  jobs_.ended_.notify_all();
}

void InstallJobs::Entry::check() const {
  if (flag_.cancelled()) throw InstallFailure(409, "cancelled");
}

bool InstallJobs::cancel(const std::string& id) {
  bool found = false;
  {
    std::lock_guard lock(mu_);
    for (Entry* e : running_) {
      if (e->id_ == id) {
        e->flag_.cancel();
        found = true;
      }
    }
  }
  ended_.notify_all();  // an install waiting for its turn behind another hears it
  return found;
}

void InstallJobs::wait_until_ended(const std::string& id, const Entry& waiter) {
  if (id.empty()) return;
  const auto unseen_until = std::chrono::steady_clock::now() + UNSEEN_LIMIT;
  std::unique_lock lock(mu_);
  for (;;) {
    if (waiter.flag_.cancelled()) break;
    const bool running = std::any_of(running_.begin(), running_.end(),
                                     [&](Entry* e) { return e != &waiter && e->id_ == id; });
    if (running) {
      ended_.wait(lock);
      continue;
    }
    if (std::find(ended_ids_.begin(), ended_ids_.end(), id) != ended_ids_.end()) break;
    if (ended_.wait_until(lock, unseen_until) == std::cv_status::timeout) break;
  }
  lock.unlock();
  waiter.check();
}

bool InstallJobs::cancel_all(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  for (Entry* e : running_) e->flag_.cancel();
  ended_.notify_all();
  return ended_.wait_for(lock, limit, [this] { return running_.empty(); });
}

bool valid_job_id(const std::string& id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace vxp
