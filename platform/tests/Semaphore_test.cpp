/*
 * Checks that a semaphore never counts past its maximum, that a wait without units times out, and
 * that a release wakes a waiter.
 */
#include "platform/Semaphore.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

TEST(Semaphore, ReleasePastMaximumFailsAndKeepsCount) {
  Semaphore s(0, 2);
  int64_t previous = -1;
  EXPECT_TRUE(s.Release(1, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_TRUE(s.Release());
  EXPECT_FALSE(s.Release());
  // Releasing zero units is refused even apart from the maximum.
  EXPECT_FALSE(s.Release(0));
  EXPECT_EQ(s.Count(), 2);
}

TEST(Semaphore, TimedWaitTimesOutWithoutUnits) {
  Semaphore s(0, 1);
  EXPECT_FALSE(s.Wait(0));
  EXPECT_FALSE(s.Wait(20));
  ASSERT_TRUE(s.Release());
  EXPECT_TRUE(s.Wait(0));
}

TEST(SemaphoreConcurrency, ReleaseFromAnotherThreadWakesWaiter) {
  Semaphore s(0, 1);
  // The release may come before the wait; the unit is kept.
  std::thread t([&] { s.Release(); });
  EXPECT_TRUE(s.Wait(kInfinite));
  t.join();
}

}  // namespace
}  // namespace platform
