// The aside folders of this process's final moves that have ended. While a move runs, the map
// it replaces stands aside for a moment, and nothing may put it back; once the move has ended,
// a map it left aside (it was cut off between its renames) may be put back by this process at
// once. A command built before a move began (a listing's scan, say) must not see that move's
// aside as one of these: so the asides that may be put back are named, never inferred from
// whether a move runs when the command is built. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace vxp {

// One final move, under way for as long as this lives. Unless done() was called, its aside
// folder is noted as ended (it may hold a map) when this goes.
class MoveUnderWay {
 public:
  explicit MoveUnderWay(std::string aside);
  ~MoveUnderWay();
  MoveUnderWay(const MoveUnderWay&) = delete;
  MoveUnderWay& operator=(const MoveUnderWay&) = delete;

  // The move ended and removed its aside folder itself.
  void done() { done_ = true; }

 private:
  std::string aside_;
  bool done_ = false;
};

// The names (not paths) of the aside folders that ended moves of this process may have left,
// the latest ENDED_ASIDES_KEPT of them, oldest first.
std::vector<std::string> ended_moves_asides();

inline constexpr size_t ENDED_ASIDES_KEPT = 16;

}  // namespace vxp
