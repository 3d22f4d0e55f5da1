// The one backup or restore that may run at a time in a service, and what
// GET /api/backups/progress answers about it: its phase, bytes and maps, and its cancelling.
// Thread-safe: the job's request writes, any other request reads or cancels.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vxp {

struct BackupSnapshot {
  std::string phase = "idle";  // "idle", "backing_up" or "restoring"
  uint64_t done_bytes = 0;
  uint64_t total_bytes = 0;
  size_t maps_done = 0;
  size_t maps_total = 0;
};

class BackupJob {
 public:
  // Holds the job while it lives: the phase is idle again when it goes.
  class Scope {
   public:
    Scope(BackupJob& job, std::string phase);  // throws InstallFailure 409 "busy"
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    BackupJob& job_;
  };

  void set_totals(uint64_t bytes, size_t maps);
  void add_bytes(uint64_t n);
  void map_done();
  BackupSnapshot get() const;

  // Asks the job under way to stop: true when one was under way. The stop hook runs at once.
  bool cancel();
  // True once the job under way was asked to stop.
  bool cancelled() const;
  // What stops the job's waiting work (a stream from the headset); called by cancel(), at
  // once when the job was cancelled already. An empty function clears it.
  void on_cancel(std::function<void()> stop);

 private:
  std::mutex stop_mu_;  // held while the hook runs or changes, so it never runs once cleared
  mutable std::mutex mu_;
  bool running_ = false;
  bool cancelled_ = false;
  BackupSnapshot now_;
  std::function<void()> stop_;
};

}  // namespace vxp
