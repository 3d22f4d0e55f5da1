/*
 * Checks that an install turn has one holder at a time, across threads. take() waits for a busy
 * holder, while take_early() gives up at once if the turn is held. After idle(), an early turn can
 * pass to a waiting take(), so its holder must see keep() return true before working on. The
 * waiting cases run take() through std::async and watch the future; the last one mixes all these
 * calls on eight threads.
 */
#include "headset/install_turn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vxp {
namespace {

using namespace std::chrono_literals;

// True when `f` has not become ready within a short while.
template <typename T>
bool still_waiting(std::future<T>& f) {
  // A true result costs the full 100 ms, and shows only that the wait has lasted that long.
  return f.wait_for(100ms) == std::future_status::timeout;
}

TEST(InstallTurn, AnEarlyTurnIsTakenOnlyWhenNobodyHoldsIt) {
  InstallTurn turns;
  auto early = turns.take_early();
  ASSERT_TRUE(early);
  EXPECT_TRUE(early->held());
  EXPECT_FALSE(turns.take_early()) << "held early";
  early->idle();
  EXPECT_FALSE(turns.take_early()) << "an idle turn passes only to take()";
  EXPECT_TRUE(early->keep());
  EXPECT_TRUE(early->held());
  early->release();
  EXPECT_FALSE(early->held());
  auto firm = turns.take();
  EXPECT_FALSE(turns.take_early()) << "held by take()";
  firm.release();
  EXPECT_TRUE(turns.take_early());
}

TEST(InstallTurn, TakeWaitsForAHolderThatIsNotIdle) {
  InstallTurn turns;
  for (const bool early : {false, true}) {
    SCOPED_TRACE(early ? "early" : "taken");
    // The optional is a temporary, so the turn is moved out of it and lives on in `held`.
    InstallTurn::Turn held = early ? std::move(*turns.take_early()) : turns.take();
    auto next = std::async(std::launch::async, [&] { return turns.take(); });
    ASSERT_TRUE(still_waiting(next));
    // Ended on another thread than the one that took it.
    std::thread([&] { held.release(); }).join();
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(next.get().held());
  }
}

TEST(InstallTurn, AnIdleEarlyTurnPassesToWhoeverAsks) {
  InstallTurn turns;
  auto early = turns.take_early();
  ASSERT_TRUE(early);
  auto other = std::async(std::launch::async, [&] { return turns.take(); });
  ASSERT_TRUE(still_waiting(other)) << "busy early turns are waited for";
  early->idle();
  ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
  InstallTurn::Turn taken = other.get();
  EXPECT_TRUE(taken.held());
  EXPECT_FALSE(early->held());
  EXPECT_FALSE(early->keep()) << "given away";
  early->release();  // ending a turn given away leaves the new holder's alone
  EXPECT_TRUE(taken.held());
  // The early holder now waits like anyone else.
  auto again = std::async(std::launch::async, [&] { return turns.take(); });
  ASSERT_TRUE(still_waiting(again));
  taken.release();
  ASSERT_EQ(again.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(again.get().held());
}

TEST(InstallTurn, OneHolderAtATime) {
  InstallTurn turns;
  std::atomic<int> inside = 0;
  std::atomic<bool> overlapped = false;
  auto work = [&] {
    // The increment and its result are one atomic step, so of two threads inside together at least
    // one sees 2.
    if (++inside > 1) overlapped = true;
    std::this_thread::sleep_for(20us);
    --inside;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::optional<InstallTurn::Turn> turn;
        // Even and odd sums alternate, so each thread switches between the two ways of taking, and
        // neighbouring threads use opposite ways for the same i.
        if ((t + i) % 2) {
          turn = turns.take_early();
          if (!turn) continue;
        } else {
          turn = turns.take();
        }
        work();
        if ((t + i) % 3 == 0) {
          turn->idle();  // others may have it now; it is worked with again only when kept
          if (turn->keep()) work();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overlapped);
  // The threads never call release(): each turn ends when its optional goes out of scope, and one
  // left held would make this fail.
  EXPECT_TRUE(turns.take_early()) << "every turn ended";
}

}  // namespace
}  // namespace vxp
