// The turn that the installs of one service take, from the first staging removal to the end of
// the final move (the staging folder is one per process). An install may take it early, while
// its map is still arriving, but only when nobody holds it, and such a turn passes to anyone who
// asks for it once its holder has said it is idle; the holder learns so when it claims the turn
// for good. Thread-safe; a Turn may be taken on one thread and ended on another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vxp {

class InstallTurn {
 public:
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&& other) noexcept;
    ~Turn();

    // True while this turn is still held (an early turn given away no longer is).
    bool held() const;
    // An early turn: its holder runs nothing on the headset until keep(), so anyone asking may
    // have the turn meanwhile.
    void idle();
    // Claims an early turn for good: false when it was given away, then this Turn is empty.
    bool keep();
    // Ends the turn, as the destructor does.
    void release();

   private:
    friend class InstallTurn;
    Turn(InstallTurn* owner, uint64_t id) : owner_(owner), id_(id) {}
    InstallTurn* owner_ = nullptr;
    uint64_t id_ = 0;
  };

  // Waits until nobody holds the turn, or its holder is idle, and takes it.
  Turn take();
  // Takes the turn only when nobody holds it.
  std::optional<Turn> take_early();

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  uint64_t holder_ = 0;  // 0: free
  bool idle_ = false;    // the holder took it early and may be passed over
  uint64_t next_id_ = 1;
};

}  // namespace vxp
