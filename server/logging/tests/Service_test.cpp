/*
 * Checks the life cycle of a service whose calls are handed to a single thread, the FrontDesk, and
 * answered from there. A small test service gives each message a recognizable answer and notes
 * which thread ran it. The tests take it through start, call, suspend, stop and restart, then let
 * many threads call at once to show that the calls run one after another.
 */
#include "server/logging/Service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "foundation/ThreadLib.h"
#include "foundation/tests/support/ThreadBody.h"

namespace {

using testing_support::ThreadBody;

// Message 100 answers three times its argument; 101 answers a pointer; 102
// checks that no two calls ever overlap.
class TestService : public Service {
 public:
  intptr_t HandleMessage(uint32_t caller, int32_t count, ArgumentWord* words) override {
    last_caller = caller;
    ran_on = ThreadLib::GetCurrentThreadId();
    // The first word is the message number and is included in the count, so Call(2, 100, 5)
    // arrives with 5 in words[1].
    switch (static_cast<int32_t>(words[0])) {
      case 100:
        return count > 1 ? 3 * static_cast<intptr_t>(static_cast<int32_t>(words[1])) : 0;
      case 101:
        return reinterpret_cast<intptr_t>(&pointee);
      case 102: {
        // exchange gives back the old value: true means another call was still between this line
        // and the reset below.
        if (inside.exchange(true)) overlapped = true;
        for (int i = 0; i < 100; ++i) ++calls;
        inside = false;
        return 1;
      }
      default:
        return 0;
    }
  }
  intptr_t OnStart() override { return start_result; }
  // The 9 tells a stop that ran this method from a Stop with nothing to stop, which answers 1.
  intptr_t OnStop() override { return 9; }

  intptr_t start_result = 1;
  // Written on the FrontDesk thread; the test reads them only after its Call has returned.
  uint32_t last_caller = 0, ran_on = 0;
  int pointee = 0;
  std::atomic<bool> inside{false}, overlapped{false};
  int calls = 0;  // guarded by the FrontDesk being the only thread that runs calls
};

using ServiceTest = testing_support::ThreadLibTest;
using ServiceConcurrency = ServiceTest;

TEST_F(ServiceTest, ResultsOfStartCallSuspendAndStop) {
  TestService s;
  EXPECT_EQ(s.Call(0, 100), 0);
  EXPECT_EQ(s.Stop(), 1);
  EXPECT_EQ(s.Suspend(), 1);
  EXPECT_EQ(s.Call(2, 100, 5), 0);  // no FrontDesk yet

  ASSERT_EQ(s.Start(), 1);
  EXPECT_EQ(s.Start(), 0);
  EXPECT_EQ(ThreadLib::GetThreadName(s.GetFrontDeskThread()), "Service::FrontDesk Thread");
  EXPECT_EQ(s.Call(0, 100), 0);
  EXPECT_EQ(s.Call(2, 100, 5), 15);
  EXPECT_EQ(s.Call(2, 100, -5), -15);
  // The handler itself would answer 15 to a count of 3, so the 0 shows that the call never reached
  // it.
  EXPECT_EQ(s.Call(3, 100, 5), 0);  // more words counted than given
  EXPECT_EQ(s.Call(1, 101), reinterpret_cast<intptr_t>(&s.pointee));  // a whole pointer
  EXPECT_EQ(s.last_caller, main_id_);
  EXPECT_EQ(s.ran_on, s.GetFrontDeskThread());

  EXPECT_EQ(s.Suspend(), 1);
  EXPECT_EQ(s.Suspend(), 1);
  EXPECT_EQ(s.Call(2, 100, 5), 0);
  // Sending the start message from outside does not wake a suspended service.
  EXPECT_EQ(s.Call(1, Service::kStart), 0);
  // Suspending does not use up the stop: OnStop still runs and its 9 comes back.
  EXPECT_EQ(s.Stop(), 9);
  EXPECT_EQ(s.Stop(), 1);
  EXPECT_TRUE(testing_support::WaitForThreadState(s.GetFrontDeskThread(), ThreadLib::Ended));

  // A stopped service can be started again and answers as before.
  ASSERT_EQ(s.Start(), 1);
  EXPECT_EQ(s.Call(2, 100, 2), 6);
  EXPECT_EQ(s.Stop(), 9);
}

TEST_F(ServiceTest, FailedStartEndsTheFrontDesk) {
  TestService s;
  s.start_result = 0;
  EXPECT_EQ(s.Start(), 0);
  EXPECT_EQ(s.IsStarted(), 0);
  EXPECT_EQ(s.Call(2, 100, 5), 0);
  // After a failed start there is nothing left to stop, so the answer is 1 and not the 9 of
  // OnStop.
  EXPECT_EQ(s.Stop(), 1);
}

TEST_F(ServiceConcurrency, CallsFromManyThreadsRunOneAtATime) {
  TestService s;
  ASSERT_EQ(s.Start(), 1);
  constexpr int kThreads = 6, kEach = 50;
  std::vector<std::unique_ptr<ThreadBody>> callers;
  std::atomic<int> answered{0};
  for (int t = 0; t < kThreads; ++t) {
    callers.push_back(std::make_unique<ThreadBody>([&] {
      for (int i = 0; i < kEach; ++i) answered += static_cast<int>(s.Call(1, 102));
      return 0;
    }));
    ASSERT_NE(callers.back()->Start(), 0u);
  }
  for (auto& c : callers) ASSERT_TRUE(c->WaitEnded());
  EXPECT_EQ(s.Stop(), 9);
  // Message 102 answers 1, so 6 threads with 50 calls each add up to 300.
  EXPECT_EQ(answered.load(), kThreads * kEach);
  EXPECT_FALSE(s.overlapped);
  // Each call adds 100 to a plain int, which makes 30000; overlapping calls could lose some of
  // these steps.
  EXPECT_EQ(s.calls, kThreads * kEach * 100);
}

}  // namespace
