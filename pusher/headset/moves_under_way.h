// How many final moves of this process are running on a headset now: while one runs, a map
// may stand aside for a moment, and this process must not put it back itself. Thread-safe.
#pragma once

namespace vxp {

// Counts one move for as long as it lives.
class MoveUnderWay {
 public:
  MoveUnderWay();
  ~MoveUnderWay();
  MoveUnderWay(const MoveUnderWay&) = delete;
  MoveUnderWay& operator=(const MoveUnderWay&) = delete;
};

bool own_move_under_way();

}  // namespace vxp
