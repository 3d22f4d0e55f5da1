// A task on a thread of its own: its result or exception through get(), and a destructor that
// waits for it.
#include "library/joined_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace vxp {
namespace {

TEST(JoinedTask, GivesTheResultOrTheException) {
  JoinedTask<int> answer([] { return 42; });
  EXPECT_TRUE(answer.valid());
  EXPECT_EQ(answer.get(), 42);
  EXPECT_FALSE(answer.valid());

  JoinedTask<int> failing([]() -> int { throw std::runtime_error("no"); });
  EXPECT_THROW(failing.get(), std::runtime_error);

  JoinedTask<void> unstarted;
  EXPECT_FALSE(unstarted.valid());
}

TEST(JoinedTask, TheDestructorWaitsForTheFunction) {
  std::atomic<bool> release{false};
  std::atomic<bool> ended{false};
  {
    JoinedTask<void> task([&] {
      while (!release) {
      }
      ended = true;
    });
    release = true;
  }  // never got: the destructor alone waits
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace vxp
