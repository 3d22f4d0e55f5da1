// The map downloads under way, for GET /api/push/progress: several may run while one install
// has the headset. Thread-safe.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vxp {

struct DownloadSnapshot {
  std::string key;
  std::string hash;  // the version's, lower case
  uint64_t done_bytes = 0;
  std::optional<uint64_t> total_bytes;
};

class SiteDownloads {
 public:
  // One download, listed from its construction to its destruction.
  class Entry {
   public:
    Entry(SiteDownloads& owner, std::string key, std::string hash);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    void set(uint64_t done, std::optional<uint64_t> total);

   private:
    SiteDownloads& owner_;
    std::list<DownloadSnapshot>::iterator it_;
  };

  std::vector<DownloadSnapshot> get() const;

 private:
  mutable std::mutex mu_;
  std::list<DownloadSnapshot> now_;
};

inline SiteDownloads::Entry::Entry(SiteDownloads& owner, std::string key, std::string hash)
    : owner_(owner) {
  std::lock_guard<std::mutex> lock(owner_.mu_);
  it_ = owner_.now_.insert(owner_.now_.end(),
                           DownloadSnapshot{std::move(key), std::move(hash), 0, std::nullopt});
}

inline SiteDownloads::Entry::~Entry() {
  std::lock_guard<std::mutex> lock(owner_.mu_);
  owner_.now_.erase(it_);
}

inline void SiteDownloads::Entry::set(uint64_t done, std::optional<uint64_t> total) {
  std::lock_guard<std::mutex> lock(owner_.mu_);
  it_->done_bytes = done;
  it_->total_bytes = total;
}

inline std::vector<DownloadSnapshot> SiteDownloads::get() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {now_.begin(), now_.end()};
}

}  // namespace vxp
