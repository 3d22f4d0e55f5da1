// Disk space promised to unpacks that are under way in this process, so that several at once
// do not each count the same free bytes. Thread-safe; one ledger per process.
#pragma once

#include <cstdint>
#include <optional>

namespace vxp {

// Held while an unpack writes; gives its bytes back when destroyed.
class SpaceClaim {
 public:
  explicit SpaceClaim(std::uint64_t bytes) : bytes_(bytes) {}
  ~SpaceClaim();
  SpaceClaim(SpaceClaim&& o) noexcept : bytes_(o.bytes_) { o.bytes_ = 0; }
  SpaceClaim(const SpaceClaim&) = delete;
  SpaceClaim& operator=(const SpaceClaim&) = delete;
  SpaceClaim& operator=(SpaceClaim&&) = delete;

 private:
  std::uint64_t bytes_;
};

// Claims `bytes` when `available` (the file system's free bytes now) still holds them on top
// of what other unpacks have claimed and of `floor`, which must stay free; nullopt otherwise.
std::optional<SpaceClaim> claim_space(std::uint64_t bytes, std::uint64_t available,
                                      std::uint64_t floor);

// The bytes claimed by unpacks under way.
std::uint64_t claimed_space();

}  // namespace vxp
