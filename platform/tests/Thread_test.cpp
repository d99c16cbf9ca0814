/*
 * The tests control Thread objects from outside with Resume, Suspend and Terminate, and check that
 * a running body obeys at its interruption points: an explicit InterruptionPoint, a semaphore wait
 * or a sleep. A new thread is held until its first Resume. Bodies report through atomics captured
 * by reference, so a test waits for WaitEnded before those locals go away. To show that something
 * does not happen, a test first confirms the thread's state where it can, then pauses briefly and
 * looks again.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/Semaphore.h"

namespace platform {
namespace {

constexpr int64_t kPrompt = 5000;  // far longer than any wake-up takes

// Long enough for a thread that is wrongly still running to show progress.
void GiveTimeToMisbehave() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

TEST(ThreadConcurrency, StartGateHoldsBodyUntilResume) {
  std::atomic<bool> ran{false};
  auto t = Thread::Create([&] { ran = true; });
  ASSERT_TRUE(t);
  GiveTimeToMisbehave();
  EXPECT_FALSE(ran);
  EXPECT_EQ(t->GetState(), Thread::State::kCreated);
  // Resume returns the suspension count from before the call. The start gate counts as one, so the
  // first Resume gives 1.
  EXPECT_EQ(t->Resume(), 1);
  ASSERT_TRUE(t->WaitEnded(kPrompt));
  EXPECT_TRUE(ran);
  // After the end, requests are refused: -1 from Resume and Suspend, false from Terminate.
  EXPECT_EQ(t->Resume(), -1);
  EXPECT_EQ(t->Suspend(), -1);
  EXPECT_FALSE(t->Terminate());
}

TEST(ThreadConcurrency, TerminateBeforeStartNeverRunsBody) {
  std::atomic<bool> ran{false};
  auto t = Thread::Create([&] { ran = true; });
  ASSERT_TRUE(t);
  // No Resume is called, so Terminate alone has to release the thread from its start gate.
  EXPECT_TRUE(t->Terminate());
  ASSERT_TRUE(t->WaitEnded(kPrompt));
  EXPECT_FALSE(ran);
}

TEST(ThreadConcurrency, SuspendedThreadMakesNoFurtherProgressUntilResumed) {
  std::atomic<int64_t> steps{0};
  auto t = Thread::Create([&] {
    for (;;) {
      steps.fetch_add(1);
      // The only place in this loop where the thread can park or be unwound.
      InterruptionPoint();
    }
  });
  ASSERT_TRUE(t);
  t->Resume();
  while (steps.load() == 0) std::this_thread::yield();

  // Suspend also returns the earlier count: 0 then 1 here, and the two resumes below return 2 then
  // 1. The thread runs again only when the count reaches 0.
  EXPECT_EQ(t->Suspend(), 0);
  EXPECT_EQ(t->Suspend(), 1);  // suspensions count
  ASSERT_TRUE(t->WaitParked(kPrompt));
  // Read only after WaitParked, because the thread may still take steps between the request and
  // the park.
  const int64_t parked_at = steps.load();
  GiveTimeToMisbehave();
  EXPECT_EQ(steps.load(), parked_at);

  EXPECT_EQ(t->Resume(), 2);
  GiveTimeToMisbehave();
  EXPECT_EQ(steps.load(), parked_at);  // one suspension still stands
  EXPECT_EQ(t->GetState(), Thread::State::kParked);

  EXPECT_EQ(t->Resume(), 1);
  while (steps.load() == parked_at) std::this_thread::yield();

  EXPECT_TRUE(t->Terminate());
  ASSERT_TRUE(t->WaitEnded(kPrompt));
  const int64_t ended_at = steps.load();
  GiveTimeToMisbehave();
  EXPECT_EQ(steps.load(), ended_at);
}

// Every way of blocking that the layer offers wakes for a terminate request
// and unwinds the thread with its destructors run.
TEST(ThreadConcurrency, TerminateUnwindsEveryKindOfBlockedWait) {
  struct Case {
    const char* name;
    std::function<void()> block;
  };
  // Nobody releases this semaphore, so waits on it end only by timeout or termination. The 600000
  // timeouts lie far beyond kPrompt, which rules out the timeout.
  Semaphore never(0, 1);
  const Case cases[] = {
      {"infinite semaphore wait", [&] { never.Wait(kInfinite); }},
      {"timed semaphore wait", [&] { never.Wait(600000); }},
      {"sleep", [] { Sleep(600000); }},
      {"poll on the wake descriptor",
       [] {
         pollfd p{CurrentThreadWakeFd(), POLLIN, 0};
         ASSERT_GE(p.fd, 0);
         ASSERT_EQ(poll(&p, 1, 600000), 1);
         // poll itself does not throw. The terminate request makes the descriptor readable, poll
         // returns 1, and this call then raises the termination.
         InterruptionPoint();
       }},
  };
  for (const Case& c : cases) {
    std::atomic<bool> blocking{false}, passed{false}, unwound{false};
    struct Flag {
      std::atomic<bool>& f;
      // Runs during stack unwinding, which shows that the thread left by exception and was not
      // simply cut off.
      ~Flag() { f = true; }
    };
    auto t = Thread::Create([&] {
      Flag on_unwind{unwound};
      blocking = true;
      c.block();
      passed = true;
    });
    ASSERT_TRUE(t) << c.name;
    t->Resume();
    while (!blocking) std::this_thread::yield();
    GiveTimeToMisbehave();  // let it settle into the wait
    EXPECT_TRUE(t->Terminate());
    ASSERT_TRUE(t->WaitEnded(kPrompt)) << c.name;
    EXPECT_FALSE(passed) << c.name;
    EXPECT_TRUE(unwound) << c.name;
  }
}

TEST(ThreadConcurrency, SuspendedWaiterParksAndTakesNoUnitUntilResumed) {
  Semaphore s(0, 1);
  std::atomic<bool> blocking{false}, took{false};
  auto t = Thread::Create([&] {
    blocking = true;
    took = s.Wait(kInfinite);
  });
  ASSERT_TRUE(t);
  t->Resume();
  while (!blocking) std::this_thread::yield();
  GiveTimeToMisbehave();
  t->Suspend();
  ASSERT_TRUE(t->WaitParked(kPrompt));
  ASSERT_TRUE(s.Release());
  GiveTimeToMisbehave();
  // The unit released during the suspension stays in the semaphore; the waiter takes it after
  // Resume, and the count falls to 0.
  EXPECT_EQ(s.Count(), 1);
  EXPECT_FALSE(took);
  t->Resume();
  ASSERT_TRUE(t->WaitEnded(kPrompt));
  EXPECT_TRUE(took);
  EXPECT_EQ(s.Count(), 0);
}

TEST(ThreadConcurrency, SwallowedTerminationThrowsAgainAtNextPoint) {
  Semaphore never(0, 1);
  std::atomic<bool> started{false}, caught{false}, reached_end{false};
  auto t = Thread::Create([&] {
    started = true;
    try {
      never.Wait(kInfinite);
    } catch (...) {
      // Catching the exception does not clear the request, so it is still pending after this
      // block.
      caught = true;
    }
    // A timeout of 0 would not block, yet the call still has to throw, since each wait is an
    // interruption point.
    never.Wait(0);
    reached_end = true;
  });
  ASSERT_TRUE(t);
  t->Resume();
  while (!started) std::this_thread::yield();
  t->Terminate();
  ASSERT_TRUE(t->WaitEnded(kPrompt));
  EXPECT_TRUE(caught);
  EXPECT_FALSE(reached_end);
}

TEST(ThreadConcurrency, WaitsWhileUnwindingOrUninterruptibleDoNotThrow) {
  Semaphore never(0, 1);
  std::atomic<bool> started{false}, unwind_wait_done{false}, scoped_wait_done{false};
  struct WaitsInDestructor {
    Semaphore& s;
    std::atomic<bool>& done;
    ~WaitsInDestructor() {
      // This wait runs while the termination unwinds the stack. A second exception leaving the
      // destructor would end the process through std::terminate.
      s.Wait(10);
      done = true;
    }
  };
  auto t = Thread::Create([&] {
    WaitsInDestructor guard{never, unwind_wait_done};
    started = true;
    Sleep(600000);
  });
  ASSERT_TRUE(t);
  t->Resume();
  while (!started) std::this_thread::yield();
  t->Terminate();
  ASSERT_TRUE(t->WaitEnded(kPrompt));
  EXPECT_TRUE(unwind_wait_done);

  auto u = Thread::Create([&] {
    {
      UninterruptibleScope quiet;
      // The thread requests its own termination; inside the scope the request stays pending and
      // the next two calls return normally.
      Thread::Current()->Terminate();
      never.Wait(10);
      InterruptionPoint();
      scoped_wait_done = true;
    }
    InterruptionPoint();
    // Must not be reached: the InterruptionPoint before it throws once the scope is gone, so the
    // flag stays true.
    scoped_wait_done = false;
  });
  ASSERT_TRUE(u);
  u->Resume();
  ASSERT_TRUE(u->WaitEnded(kPrompt));
  EXPECT_TRUE(scoped_wait_done);
}

TEST(ThreadConcurrency, WakeDescriptorSignalsRequestsAndQuietsAfterResume) {
  Semaphore go(0, 1), asked(0, 1);
  std::atomic<int> readable_while_asked{-1}, readable_after{-1};
  auto t = Thread::Create([&] {
    const int fd = CurrentThreadWakeFd();
    pollfd p{fd, POLLIN, 0};
    asked.Wait(kInfinite);
    UninterruptibleScope quiet;  // look at the descriptor before parking
    readable_while_asked = poll(&p, 1, 0);
  });
  ASSERT_TRUE(t);
  t->Resume();
  t->Suspend();
  ASSERT_TRUE(t->WaitParked(kPrompt));  // parked inside the wait on `asked`
  t->Resume();
  asked.Release();
  ASSERT_TRUE(t->WaitEnded(kPrompt));
  EXPECT_EQ(readable_while_asked, 0);  // drained when the request was handled

  auto u = Thread::Create([&] {
    const int fd = CurrentThreadWakeFd();
    pollfd p{fd, POLLIN, 0};
    go.Release();
    UninterruptibleScope quiet;
    // The suspend request is pending when this wait returns, but within the scope it neither parks
    // the thread nor drains the descriptor, so the poll below reports 1.
    asked.Wait(kInfinite);
    readable_after = poll(&p, 1, 0);
  });
  ASSERT_TRUE(u);
  u->Resume();
  // Ensures that u has fetched its descriptor before the suspend request is made.
  go.Wait(kInfinite);
  u->Suspend();
  asked.Release();
  ASSERT_TRUE(u->WaitEnded(kPrompt));
  EXPECT_EQ(readable_after, 1);
}

TEST(ThreadConcurrency, ForeignThreadsAndEscapingExceptionsAreHarmless) {
  std::thread foreign([] {
    // A thread not made by Thread::Create has no Thread object and no wake descriptor, and the
    // interruption calls must still work there.
    EXPECT_EQ(Thread::Current(), nullptr);
    EXPECT_EQ(CurrentThreadWakeFd(), -1);
    InterruptionPoint();
    Sleep(1);
  });
  foreign.join();
  EXPECT_EQ(Thread::Current(), nullptr);

  std::shared_ptr<Thread> inside;
  auto t = Thread::Create([&] {
    inside = Thread::Current();
    // Leaving a plain std::thread this way would end the process; here the thread must just end
    // and satisfy WaitEnded.
    throw std::runtime_error("escapes");
  });
  ASSERT_TRUE(t);
  t->Resume();
  ASSERT_TRUE(t->WaitEnded(kPrompt));
  EXPECT_EQ(inside, t);
}

TEST(ThreadConcurrency, CustomStackRunsBody) {
  std::atomic<bool> ran{false};
  // The second argument is the stack size, here 524,288 bytes.
  auto t = Thread::Create([&] { ran = true; }, 512 * 1024);
  ASSERT_TRUE(t);
  t->Resume();
  ASSERT_TRUE(t->WaitEnded(kPrompt));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace platform
