#include "archive/space_claims.h"

#include <mutex>

namespace vxp {

namespace {

std::mutex ledger_lock;
std::uint64_t ledger_total = 0;

}  // namespace

SpaceClaim::~SpaceClaim() {
  if (bytes_ == 0) return;
  std::lock_guard<std::mutex> lock(ledger_lock);
  ledger_total -= bytes_;
}

std::optional<SpaceClaim> claim_space(std::uint64_t bytes, std::uint64_t available,
                                      std::uint64_t floor) {
  std::lock_guard<std::mutex> lock(ledger_lock);
  const std::uint64_t spoken_for = ledger_total + floor;
  if (available < spoken_for || available - spoken_for < bytes) return std::nullopt;
  ledger_total += bytes;
  return std::optional<SpaceClaim>(std::in_place, bytes);
}

std::uint64_t claimed_space() {
  std::lock_guard<std::mutex> lock(ledger_lock);
  return ledger_total;
}

}  // namespace vxp
