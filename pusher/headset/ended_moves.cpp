/*
 * Keeps a process-wide, mutex-guarded queue, filled by destructors of moves not marked done and
 * handed out as a copy.
 */
#include "headset/ended_moves.h"

#include <deque>
#include <mutex>

namespace vxp {

namespace {

std::mutex mutex;
std::deque<std::string> ended;  // guarded by mutex

}  // namespace

MoveUnderWay::MoveUnderWay(std::string aside) : aside_(std::move(aside)) {}

MoveUnderWay::~MoveUnderWay() {
  if (done_) return;
  std::lock_guard lock(mutex);
  ended.push_back(aside_);
  // A 17th name pushes out the oldest.
  if (ended.size() > ENDED_ASIDES_KEPT) ended.pop_front();
}

std::vector<std::string> ended_moves_asides() {
  std::lock_guard lock(mutex);
  return {ended.begin(), ended.end()};
}

}  // namespace vxp
