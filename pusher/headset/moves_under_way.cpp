/*
 * Keeps one process-wide atomic count, which each MoveUnderWay object raises and lowers again.
 */
#include "headset/moves_under_way.h"

#include <atomic>

namespace vxp {

namespace {
std::atomic<int> moves{0};
}  // namespace

MoveUnderWay::MoveUnderWay() {
  ++moves;
}

MoveUnderWay::~MoveUnderWay() {
  --moves;
}

bool own_move_under_way() {
  return moves.load() > 0;
}

}  // namespace vxp
