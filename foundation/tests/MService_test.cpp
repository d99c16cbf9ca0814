/*
 * Drives a service from its posters' side. A test sets a handler and canned hook results on a
 * TestService, starts it, and calls Post, which blocks until the handler's Answer reaches the
 * poster through the FrontDesk thread, or until the service refuses with 0. Semaphores and
 * thread-state waits hold workers and posters at known points, so that stopping, suspending or
 * losing the FrontDesk hits them in a chosen state. Handlers capture test locals by reference, so
 * Stop has to come before those locals go out of scope.
 */
#include "foundation/MService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/ThreadLib.h"
#include "foundation/tests/support/ThreadBody.h"
#include "platform/Semaphore.h"

namespace {

using testing_support::kPrompt;
using testing_support::ThreadBody;
using testing_support::WaitForThreadState;

// A service whose handler and hooks the test chooses.
class TestService : public MService {
 public:
  using Handler = std::function<int32_t(TestService&, uint32_t, int32_t, ArgumentWord*)>;
  using MService::MService;

  // words[0] is the posted code and the arguments follow, so count is the number of arguments plus
  // one.
  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words) override {
    return handler ? handler(*this, poster, count, words) : 0;
  }
  int32_t OnStart() override { return start_result; }
  int32_t OnStop() override { return stop_result; }
  int32_t AddWorker(const WorkerRecord& record) override {
    return refuse_workers ? 0 : MService::AddWorker(record);
  }
  // Answers the poster on the FrontDesk's behalf, as handlers do.
  bool Answer(uint32_t poster, int32_t code) {
    // The reply goes out in the FrontDesk's name, because the poster is blocked waiting on that
    // thread and not on the worker that runs this code.
    ThreadMessage m;
    m.code = code;
    return ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &m);
  }

  Handler handler;
  // 0 makes the start fail, see FailedStartLeavesAStoppedService.
  int32_t start_result = 1;
  // 7 differs from the 1 that Stop gives for a service that isn't running and from the 0 it gives
  // when the FrontDesk is gone, so a 7 proves that the result of OnStop came through.
  int32_t stop_result = 7;
  bool refuse_workers = false;
};

using MServiceTest = testing_support::ThreadLibTest;
using MServiceConcurrency = MServiceTest;

// A handler that answers with twice its first argument.
int32_t Double(TestService& s, uint32_t poster, int32_t count, ArgumentWord* words) {
  // Post(2, 100, 21) arrives as count 2 with words {100, 21} and is answered with 42. With the
  // code alone there is no words[1] to read, so the value is 0.
  const int32_t value = count > 1 ? static_cast<int32_t>(words[1]) : 0;
  s.Answer(poster, value * 2);
  return 1;
}

TEST_F(MServiceTest, ResultsOfStartPostSuspendAndStop) {
  TestService s("Results");
  s.handler = Double;
  // A count of 0 leaves out even the code word and gets 0, here before the start and again below
  // while the service runs.
  EXPECT_EQ(s.Post(0, 100), 0);
  EXPECT_EQ(s.Stop(), 1);     // never started
  EXPECT_EQ(s.Suspend(), 1);  // never started
  EXPECT_EQ(s.Post(1, 100), 0);

  ASSERT_EQ(s.Start(), 1);
  EXPECT_EQ(s.Start(), 0);  // already started
  EXPECT_EQ(s.Post(0, 100), 0);
  EXPECT_EQ(s.Post(2, 100, 21), 42);
  EXPECT_EQ(s.Post(2, 100, -4), -8);
  EXPECT_EQ(s.Post(3, 100, 1), 0);  // more words counted than given

  // Suspend gives 0 when it takes effect, and 1 when the service is already suspended or not
  // running.
  EXPECT_EQ(s.Suspend(), 0);
  EXPECT_EQ(s.Suspend(), 1);
  EXPECT_EQ(s.Post(2, 100, 1), 0);
  // The service's own suspend code, sent as an ordinary post, is refused like other posts during a
  // suspension.
  EXPECT_EQ(s.Post(1, MService::kSuspend), 0);
  EXPECT_EQ(s.Stop(), 7);
  // Stop also ends the suspension, so the restart below takes posts at once.
  EXPECT_EQ(s.IsSuspended(), 0);
  EXPECT_EQ(s.Stop(), 1);

  ASSERT_EQ(s.Start(), 1);  // a stopped service starts again
  EXPECT_EQ(s.Post(2, 100, 5), 10);
  EXPECT_EQ(s.Stop(), 7);
}

TEST_F(MServiceTest, FailedStartLeavesAStoppedService) {
  // Covers both ways of starting: 0 is the one-shot mode used further down, 3 is a pool of three
  // workers.
  for (int32_t workers : {0, 3}) {
    TestService s("Failing");
    s.start_result = 0;
    EXPECT_EQ(s.StartWithWorkers(workers), 0);
    EXPECT_EQ(s.IsStarted(), 0);
    EXPECT_EQ(s.Post(1, 100), 0);  // the FrontDesk has ended
    EXPECT_EQ(s.Stop(), 1);
    // The same object is started again, which shows that the failed start left nothing behind that
    // blocks a later one.
    s.start_result = 1;
    EXPECT_EQ(s.StartWithWorkers(workers), 1) << workers;
    EXPECT_EQ(s.Stop(), 7);
  }
}

TEST_F(MServiceConcurrency, ThreadsCarryTheServiceName) {
  struct Case {
    const char* service;  // null: the unnamed constructor
    const char* frontdesk;
    const char* worker;
  } cases[] = {
      {"Directory", "MService::Directory::FrontDesk Thread", "MService::Directory::Worker Thread"},
      {nullptr, "MService::::FrontDesk Thread", "MService::::Worker Thread"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TestService> s =
        c.service ? std::make_unique<TestService>(c.service) : std::make_unique<TestService>();
    String seen;
    s->handler = [&](TestService& self, uint32_t poster, int32_t, ArgumentWord*) {
      // Written before the answer: Post returns only after Answer, so the test thread reads seen
      // without a lock.
      seen = ThreadLib::GetThreadName(ThreadLib::GetCurrentThreadId());
      self.Answer(poster, 1);
      return 1;
    };
    ASSERT_EQ(s->Start(), 1);
    EXPECT_EQ(ThreadLib::GetThreadName(s->GetFrontDeskThread()), c.frontdesk);
    EXPECT_EQ(s->Post(1, 100), 1);
    EXPECT_EQ(seen, c.worker);
    EXPECT_EQ(s->Stop(), 7);
  }
}

TEST_F(MServiceConcurrency, PosterIsReleasedBeforeTheHandlerEnds) {
  TestService s("Async");
  platform::Semaphore finish(0, 1), finished(0, 1);
  s.handler = [&](TestService& self, uint32_t poster, int32_t, ArgumentWord* words) {
    const int32_t value = static_cast<int32_t>(words[1]);  // copied before the answer
    self.Answer(poster, 1);
    // Keeps the handler at work until the test has looked at finished.
    finish.Wait(kPrompt);
    finished.Release();
    return value;
  };
  ASSERT_EQ(s.Start(), 1);
  EXPECT_EQ(s.Post(2, 100, 9), 1);
  // Wait(0) only polls. Had Post waited for the handler to end, finish would have timed out and
  // finished would already be released.
  EXPECT_EQ(finished.Wait(0), false);  // the handler is still at work
  finish.Release();
  EXPECT_TRUE(finished.Wait(kPrompt));
  EXPECT_EQ(s.Stop(), 7);
}

TEST_F(MServiceConcurrency, PoolServesQueuedPostsOldestFirst) {
  TestService s("Pool");
  // Starts empty, so a worker that has answered stays busy until the test releases a step.
  platform::Semaphore step(0, 8);
  std::mutex order_lock;
  std::vector<int32_t> order;
  s.handler = [&](TestService& self, uint32_t poster, int32_t, ArgumentWord* words) {
    const int32_t code = static_cast<int32_t>(words[0]);
    {
      std::lock_guard<std::mutex> lock(order_lock);
      order.push_back(code);
    }
    // The code is recorded before the answer, so once the posters have ended, order is complete
    // and can be read without the lock.
    self.Answer(poster, code);
    step.Wait(kPrompt);
    return 1;
  };
  ASSERT_EQ(s.StartWithWorkers(1), 1);
  EXPECT_EQ(s.Post(1, 100), 100);  // the only worker is now busy

  std::vector<std::unique_ptr<ThreadBody>> posters;
  std::atomic<int> answered{0};
  for (int32_t code = 101; code <= 103; ++code) {
    // code is captured by value, because the loop changes it while earlier posters are still
    // waiting.
    posters.push_back(std::make_unique<ThreadBody>([&s, &answered, code] {
      if (s.Post(1, code) == code) answered++;
      return 0;
    }));
    ASSERT_NE(posters.back()->Start(), 0u);
    // The next poster starts only when this one is blocked in its post. That fixes the queue order
    // as 101, 102, 103.
    ASSERT_TRUE(WaitForThreadState(posters.back()->id(), ThreadLib::ReplyBlocked));
  }
  // One step for each of the four handler runs: the one for 100 still waiting, and the three
  // queued ones.
  step.Release(4);
  for (auto& p : posters) ASSERT_TRUE(p->WaitEnded());
  EXPECT_EQ(answered.load(), 3);
  EXPECT_EQ(order, (std::vector<int32_t>{100, 101, 102, 103}));
  EXPECT_EQ(s.Stop(), 7);
}

// Posters that wait when the service stops, or when its FrontDesk dies, get 0.
TEST_F(MServiceConcurrency, StopAndLostFrontDeskAnswerWaitingPosters) {
  // With one-shot workers no post has to queue for a worker. With the pool of one, the first post
  // occupies the worker and the second waits in the queue, so posters in both positions must be
  // released.
  enum class Ending { kStopOneShot, kStopPooled, kFrontDeskTerminated };
  for (Ending ending : {Ending::kStopOneShot, Ending::kStopPooled, Ending::kFrontDeskTerminated}) {
    TestService s("Stopping");
    platform::Semaphore never(0, 1);
    std::atomic<int> handlers{0};
    s.handler = [&](TestService&, uint32_t, int32_t, ArgumentWord*) {
      handlers++;
      never.Wait(platform::kInfinite);  // never answers
      return 1;
    };
    ASSERT_EQ(s.StartWithWorkers(ending == Ending::kStopOneShot ? 0 : 1), 1);
    std::vector<std::unique_ptr<ThreadBody>> posters;
    // -1 can't be mistaken for the expected 0. The two threads write separate elements and the
    // vector keeps its size, so no lock is needed.
    std::vector<int32_t> results(2, -1);
    for (int i = 0; i < 2; ++i) {
      posters.push_back(std::make_unique<ThreadBody>([&s, &results, i] {
        results[i] = s.Post(1, 100);
        return 0;
      }));
      ASSERT_NE(posters.back()->Start(), 0u);
      ASSERT_TRUE(WaitForThreadState(posters.back()->id(), ThreadLib::ReplyBlocked));
    }
    // Taken before the ending, so that the thread can still be checked by its id afterwards.
    const uint32_t desk = s.GetFrontDeskThread();
    if (ending == Ending::kFrontDeskTerminated) {
      ASSERT_TRUE(ThreadLib::TerminateThread(desk));
      // The posters must end here, before Stop is called: the death of the thread they wait on
      // releases them.
      for (auto& p : posters) ASSERT_TRUE(p->WaitEnded());
      EXPECT_EQ(s.Stop(), 0);  // nobody left to answer it
    } else {
      EXPECT_EQ(s.Stop(), 7);
    }
    for (auto& p : posters) ASSERT_TRUE(p->WaitEnded());
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0})) << static_cast<int>(ending);
    EXPECT_TRUE(WaitForThreadState(desk, ThreadLib::Ended));
  }
}

// The worker of an earlier post still runs when its poster stops the
// service: the refusal for that worker must not answer the stop.
TEST_F(MServiceConcurrency, StopFromAPosterWhoseHandlerStillRunsGetsTheStopResult) {
  TestService s("Lingering");
  platform::Semaphore never(0, 1);
  s.handler = [&](TestService& self, uint32_t poster, int32_t, ArgumentWord*) {
    self.Answer(poster, 1);
    // The answer has gone out but the worker stays, so after two posts two workers are still
    // running for this same thread.
    never.Wait(platform::kInfinite);
    return 1;
  };
  ASSERT_EQ(s.Start(), 1);
  ASSERT_EQ(s.Post(1, 100), 1);
  ASSERT_EQ(s.Post(1, 100), 1);
  // A 0 here would be the refusal meant for one of the two lingering workers, taken for the answer
  // to the stop.
  EXPECT_EQ(s.Stop(), 7);
}

TEST_F(MServiceTest, PosterWhoseWorkerCannotBeListedIsAnswered0) {
  TestService s("Refusing");
  s.handler = Double;
  s.refuse_workers = true;
  ASSERT_EQ(s.Start(), 1);
  // Double would have answered 6. The service refuses the post itself and keeps running, as the
  // next post shows.
  EXPECT_EQ(s.Post(2, 100, 3), 0);
  s.refuse_workers = false;
  EXPECT_EQ(s.Post(2, 100, 3), 6);
  EXPECT_EQ(s.Stop(), 7);
}

TEST_F(MServiceConcurrency, SuspendedWorkersStopWorkingUntilStopped) {
  TestService s("Suspending");
  std::atomic<int64_t> steps{0};
  // Shared ownership keeps the thread object usable after the worker has ended, when its state is
  // checked.
  std::shared_ptr<platform::Thread> worker;
  platform::Semaphore running(0, 1);
  s.handler = [&](TestService& self, uint32_t poster, int32_t, ArgumentWord*) {
    worker = platform::Thread::Current();
    self.Answer(poster, 1);
    running.Release();
    for (;;) {
      steps++;
      // The loop has no exit of its own: a suspended worker parks at this point, and Stop ends it
      // here.
      platform::InterruptionPoint();
    }
    return 1;
  };
  ASSERT_EQ(s.Start(), 1);
  ASSERT_EQ(s.Post(1, 100), 1);
  ASSERT_TRUE(running.Wait(kPrompt));
  EXPECT_EQ(s.Suspend(), 0);
  // Suspend may return while the worker is still between two points, so steps is read only once it
  // has parked.
  ASSERT_TRUE(worker->WaitParked(kPrompt));
  const int64_t parked_at = steps.load();
  EXPECT_EQ(s.Stop(), 7);
  EXPECT_EQ(worker->GetState(), platform::Thread::State::kEnded);
  // An equal count shows that Stop ended the parked worker without letting it run another round.
  EXPECT_EQ(steps.load(), parked_at);
}

TEST_F(MServiceTest, EntryPointsNameTheCallerAndRefuseWhileSuspended) {
  class Entry : public TestService {
   public:
    using TestService::TestService;
    // EnterEntryPoint does two things: it gives the calling thread the name passed in, and its
    // result tells whether the call may go on.
    int32_t MESSAGE_PING() { return EnterEntryPoint("Entry::MESSAGE_PING") ? 1 : 0; }
  } s("Entry");
  ASSERT_EQ(s.Start(), 1);
  EXPECT_EQ(s.MESSAGE_PING(), 1);
  EXPECT_EQ(ThreadLib::GetThreadName(ThreadLib::GetCurrentThreadId()), "Entry::MESSAGE_PING");
  s.Suspend();
  EXPECT_EQ(s.MESSAGE_PING(), 0);
  EXPECT_EQ(s.Stop(), 7);
}

}  // namespace
