/*
 * Checks Semaphore, a counter with a maximum, and Gate, a lock that can be closed for good.
 * Closing a gate turns away threads that are waiting and those that come later, but its holder
 * still has to leave. The concurrency tests use real threads and watch the gate's waiter count to
 * know when a thread is blocked inside Enter, so they seldom depend on sleeps.
 */
#include "foundation/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/Semaphore.h"
#include "platform/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits (bounded) until `gate` has `n` waiters; false if they never came.
bool WaitForWaiters(const Gate& gate, int32_t n) {
  // The deadline turns a waiter that never arrives into a failed test instead of a hang.
  auto end = Clock::now() + std::chrono::seconds(5);
  while (gate.Waiters() != n) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Semaphore, NewSemaphoreIsTakenAndMaximumIsEnforced) {
  Semaphore s;
  // The default semaphore starts at count 0 with maximum 1, so a first wait without a Release
  // cannot succeed.
  EXPECT_EQ(s.Wait(0), 0);
  EXPECT_EQ(s.Release(), 1);
  EXPECT_EQ(s.Release(), 0) << "already free at maximum 1";
  EXPECT_EQ(s.Wait(0), 1);
  EXPECT_EQ(s.Wait(10), 0);
}

TEST(Semaphore, GivenCountsAndCountsThePlatformRefuses) {
  Semaphore counting(2, 3);
  EXPECT_EQ(counting.Wait(0), 1);
  EXPECT_EQ(counting.Wait(), 1);
  EXPECT_EQ(counting.Wait(0), 0);
  struct Case {
    int32_t initial, maximum;
  };
  // A maximum of zero, a negative start and a start above the maximum are refused. Even the
  // untimed Wait must then return 0 at once instead of blocking.
  for (Case c : {Case{0, 0}, Case{-1, 1}, Case{2, 1}}) {
    Semaphore bad(c.initial, c.maximum);
    EXPECT_FALSE(bad.IsValid()) << c.initial << "/" << c.maximum;
    EXPECT_EQ(bad.Release(), 0);
    EXPECT_EQ(bad.Wait(0), 0);
    EXPECT_EQ(bad.Wait(), 0);
  }
}

TEST(Gate, EntryLeaveAndRefusals) {
  Gate gate;
  EXPECT_EQ(gate.Leave(), 0) << "a free gate cannot be left";
  EXPECT_EQ(gate.TryEnter(), 1);
  EXPECT_EQ(gate.TryEnter(), 0);
  // The holder is refused as well: a second entry by the same thread is not counted as nested.
  EXPECT_EQ(gate.Enter(0), 0);
  EXPECT_EQ(gate.Leave(), 1);
  EXPECT_EQ(gate.Enter(), 1);
  EXPECT_EQ(gate.Leave(), 1);
  EXPECT_EQ(gate.Close(), 1);
  EXPECT_EQ(gate.Close(), 1);
  EXPECT_EQ(gate.Enter(), 0);
  EXPECT_EQ(gate.Enter(100), 0);
  EXPECT_EQ(gate.TryEnter(), 0);
  EXPECT_EQ(gate.Waiters(), 0);
}

TEST(GateConcurrency, TimedEntryTimesOutThenSucceedsAfterLeave) {
  Gate gate;
  ASSERT_EQ(gate.Enter(), 1);  // A holds it
  std::thread b([&] {
    EXPECT_EQ(gate.TryEnter(), 0);
    auto start = Clock::now();
    EXPECT_EQ(gate.Enter(100), 0);
    // Five milliseconds of slack allow for timer rounding.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));
  });
  b.join();
  EXPECT_EQ(gate.Waiters(), 0);
  // Whoever calls Leave gives the gate up.
  std::thread([&] { EXPECT_EQ(gate.Leave(), 1); }).join();
  std::thread([&] {
    EXPECT_EQ(gate.Enter(), 1);
    EXPECT_EQ(gate.Leave(), 1);
  }).join();
}

TEST(GateConcurrency, CloseSendsEveryWaiterAwayWithZero) {
  Gate gate;
  ASSERT_EQ(gate.Enter(), 1);
  constexpr int kWaiters = 8;
  std::atomic<int> refused{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      // Odd threads wait with a timeout and even ones without, so Close has to wake both kinds.
      if ((i % 2 ? gate.Enter(60000) : gate.Enter()) == 0) ++refused;
    });
  }
  // Every thread must be blocked before Close runs. A late one would be refused at the closed gate
  // and would not test the wake-up.
  ASSERT_TRUE(WaitForWaiters(gate, kWaiters));
  EXPECT_EQ(gate.Close(), 1);  // by the holder
  EXPECT_EQ(gate.Waiters(), 0) << "Close returns once the waiters have gone";
  for (auto& t : waiters) t.join();
  EXPECT_EQ(refused.load(), kWaiters);
  EXPECT_EQ(gate.Leave(), 1);
  EXPECT_EQ(gate.Enter(), 0);
}

TEST(GateConcurrency, CloseAndWaitReturnsOnlyAfterTheHolderLeaves) {
  for (bool closed_by_holder : {false, true}) {
    Gate gate;
    ASSERT_EQ(gate.Enter(), 1);
    if (closed_by_holder) gate.Close();
    std::atomic<bool> returned{false};
    std::thread closer([&] {
      EXPECT_EQ(gate.CloseAndWait(), 1);
      returned = true;
    });
    // Gives the closer time to return too early; the check that follows expects it to be still
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "closed by holder: " << closed_by_holder;
    EXPECT_EQ(gate.Leave(), 1);
    closer.join();
    EXPECT_TRUE(returned.load());
  }
}

TEST(GateConcurrency, DestroyingTheGateWaitsForItsHolder) {
  auto* gate = new Gate;
  ASSERT_EQ(gate->Enter(), 1);
  std::atomic<bool> left{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Must be set before Leave, because the destructor may finish as soon as the gate is free and
    // the main thread then reads the flag.
    left = true;
    gate->Leave();
  });
  delete gate;
  EXPECT_TRUE(left.load());
  holder.join();
}

TEST(GateConcurrency, TerminatedWaiterCountsItselfOut) {
  Gate gate;
  ASSERT_EQ(gate.Enter(), 1);
  // Enter returns 0 or 1, so a remaining -1 shows that the call never came back.
  std::atomic<int> result{-1};
  auto t = platform::Thread::Create([&] { result = gate.Enter(); });
  ASSERT_NE(t, nullptr);
  // The thread is created suspended and enters the gate only from here on.
  t->Resume();
  ASSERT_TRUE(WaitForWaiters(gate, 1));
  EXPECT_TRUE(t->Terminate());
  EXPECT_TRUE(t->WaitEnded(5000));
  EXPECT_EQ(result.load(), -1) << "the waiter unwound, it did not return";
  EXPECT_EQ(gate.Waiters(), 0);
  EXPECT_EQ(gate.Leave(), 1);
  // A waiter still counted after its thread had ended could keep this call from returning.
  EXPECT_EQ(gate.CloseAndWait(), 1);
}

TEST(GateConcurrency, OnlyOneHolderAtATime) {
  Gate gate;
  constexpr int kThreads = 6;
  constexpr int kRounds = 2000;
  int counter = 0;  // guarded by the gate alone
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        int entered = (r + i) % 3 == 0 ? gate.TryEnter() : gate.Enter(60000);
        if (!entered) {
          // Cancels the loop's increment, so a failed attempt is repeated and each thread adds
          // exactly 2000. The total is 6 * 2000 = 12000, and two holders at once could lose an
          // increment of the plain int.
          --r;
          continue;
        }
        ++counter;
        gate.Leave();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(gate.Waiters(), 0);
}

}  // namespace
