/*
 * Checks a list that passes an update to its listeners in the order they were added, handing each
 * the list and the caller's argument. The list holds plain pointers, so a listener may be entered
 * twice and must be removed before it is destroyed. Notification runs under the list's lock. An
 * ordinary exception from a listener is swallowed and the round goes on, while ThreadTerminated
 * passes through to the caller; in both cases the lock must be free afterwards.
 */
#include "foundation/Listener.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Thread.h"

namespace {

class Recorder : public Listener {
 public:
  enum class Fault { kNone, kThrow, kTerminate };
  Recorder(std::vector<int>& calls, int id, Fault fault = Fault::kNone)
      : calls_(calls), id_(id), fault_(fault) {}
  int OnUpdate(ListenerList* list, void* argument) override {
    last_list = list;
    last_argument = argument;
    // Recorded before the fault is raised, so a listener that throws still shows up in the calls.
    calls_.push_back(id_);
    if (fault_ == Fault::kThrow) throw std::runtime_error("faulty listener");
    if (fault_ == Fault::kTerminate) throw platform::ThreadTerminated{};
    return 1;
  }
  ListenerList* last_list = nullptr;
  void* last_argument = nullptr;

 private:
  std::vector<int>& calls_;
  int id_;
  Fault fault_;
};

TEST(ListenerList, NotifiesInOrderWithListAndArgument) {
  std::vector<int> calls;
  Recorder l1(calls, 1), l2(calls, 2), l3(calls, 3);
  ListenerList list;
  EXPECT_EQ(list.NotifyAll(nullptr), 1);
  EXPECT_TRUE(calls.empty());
  for (Recorder* l : {&l1, &l2, &l3, &l1}) list.Add(l);
  int argument = 0;
  EXPECT_EQ(list.NotifyAll(&argument), 1);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 1})) << "duplicates are kept";
  EXPECT_EQ(l2.last_list, &list);
  EXPECT_EQ(l2.last_argument, &argument);
  calls.clear();
  EXPECT_EQ(list.Remove(&l1), 1);
  EXPECT_EQ(list.NotifyAll(nullptr), 1);
  EXPECT_EQ(calls, (std::vector<int>{2, 3, 1})) << "Remove unlinks the first entry only";
  Recorder stranger(calls, 9);
  EXPECT_EQ(list.Remove(&stranger), 0);
  EXPECT_EQ(list.Count(), 3u);
}

TEST(ListenerList, ThrowingListenerIsPassedOverAndTheOthersStillHear) {
  std::vector<int> calls;
  Recorder l1(calls, 1), l2(calls, 2, Recorder::Fault::kThrow), l3(calls, 3);
  ListenerList list;
  list.Add(&l1);
  list.Add(&l2);
  list.Add(&l3);
  EXPECT_EQ(list.NotifyAll(nullptr), 1);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.Remove(&l2), 1) << "the lock was released";
  EXPECT_EQ(list.NotifyAll(nullptr), 1);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 1, 3}));
}

TEST(ListenerList, TerminationUnwindsThroughAndReleasesTheLock) {
  // The terminating listener comes first, so l2 is not reached: the round stops instead of going
  // on as it does after an ordinary exception.
  std::vector<int> calls;
  Recorder l1(calls, 1, Recorder::Fault::kTerminate), l2(calls, 2);
  ListenerList list;
  list.Add(&l1);
  list.Add(&l2);
  EXPECT_THROW(list.NotifyAll(nullptr), platform::ThreadTerminated);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_EQ(list.Remove(&l1), 1);
}

TEST(ListenerList, DefaultOperationsReturnOne) {
  // Overrides nothing, so the calls below run the base class versions, which accept null
  // arguments.
  struct Plain : Listener {};
  Plain plain;
  ListenerList list;
  EXPECT_EQ(plain.OnEvent(nullptr), 1);
  EXPECT_EQ(plain.OnUpdate(&list, nullptr), 1);
  list.Add(nullptr);
  EXPECT_EQ(list.NotifyAll(nullptr), 1) << "an entry without a listener is skipped";
}

TEST(ListenerListConcurrency, AddRemoveAndNotifyFromManyThreads) {
  class Counter : public Listener {
   public:
    int OnUpdate(ListenerList*, void*) override {
      ++count;  // the list's lock serialises the calls
      return 1;
    }
    int count = 0;
  };
  Counter counter;
  ListenerList list;
  list.Add(&counter);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      std::vector<int> scratch;
      // Other threads may call this listener, and so write to scratch, while it is listed. Each
      // round removes it before the next, and the last removal comes before both locals are
      // destroyed.
      Recorder mine(scratch, 0);
      for (int r = 0; r < 500; ++r) {
        list.Add(&mine);
        list.NotifyAll(nullptr);
        list.Remove(&mine);
      }
    });
  }
  for (auto& t : threads) t.join();
  // The counter is listed throughout, so each of the 2000 NotifyAll calls reaches it once.
  EXPECT_EQ(counter.count, 4 * 500);
  EXPECT_EQ(list.Count(), 1u);
}

}  // namespace
