/*
 * Keeps the state of one job at a time for several threads. A Scope claims the job and resets it;
 * the job then reports its progress under mu_ while others read it or cancel. Where both locks are
 * needed, stop_mu_ is taken before mu_.
 */
#include "library/backup_job.h"

#include "library/install_failure.h"

namespace vxp {

BackupJob::Scope::Scope(BackupJob& job, std::string phase) : job_(job) {
  std::lock_guard<std::mutex> lock(job.mu_);
  if (job.running_) {
    // Throwing from the constructor means no destructor runs, so the job under way keeps its
    // state.
    throw InstallFailure(409, "busy", "a backup or restore is under way already");
  }
  job.running_ = true;
  job.cancelled_ = false;
  job.now_ = {};
  job.now_.phase = std::move(phase);
}

BackupJob::Scope::~Scope() {
  std::lock_guard<std::mutex> lock(job_.mu_);
  job_.running_ = false;
  job_.now_ = {};
}

void BackupJob::set_totals(uint64_t bytes, size_t maps) {
  std::lock_guard<std::mutex> lock(mu_);
  now_.total_bytes = bytes;
  now_.maps_total = maps;
}

void BackupJob::add_bytes(uint64_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  now_.done_bytes += n;
}

void BackupJob::map_done() {
  std::lock_guard<std::mutex> lock(mu_);
  ++now_.maps_done;
}

BackupSnapshot BackupJob::get() const {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

bool BackupJob::cancel() {
  std::lock_guard<std::mutex> hook(stop_mu_);
  std::function<void()> stop;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!running_) return false;
    cancelled_ = true;
    stop = stop_;
  }
  // mu_ is free here, so the hook may call get() or cancelled(); calling cancel() or on_cancel()
  // from it would deadlock on stop_mu_.
  if (stop) stop();
  return true;
}

bool BackupJob::cancelled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cancelled_;
}

void BackupJob::on_cancel(std::function<void()> stop) {
  std::lock_guard<std::mutex> hook(stop_mu_);
  bool now = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = stop;
    // Catches a cancel that came before the hook was set, which would otherwise stop nothing.
    now = cancelled_ && stop;
  }
  if (now) stop();
}

}  // namespace vxp
