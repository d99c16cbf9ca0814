/*
 * Checks a first-in, first-out queue that threads can share, through several of its
 * instantiations. Push stores a copy, and Pop moves the oldest entry into the caller's variable,
 * or returns 0 and leaves it alone. What happens to entries still queued at Clear or destruction
 * depends on the instantiation: the accept queue closes and frees their sockets, while the command
 * queue leaves its records to their owner.
 */
#include "foundation/LockedQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct FakeSocket {
  // Static, so the counts outlast the sockets; they are shared by the whole program and a test
  // must reset them first.
  static inline int closed = 0;
  static inline int freed = 0;
  void Close() { ++closed; }
  ~FakeSocket() { ++freed; }
};
using FakeAcceptQueue = LockedQueue<AcceptedSocket, CloseAcceptedSocket<FakeSocket>>;

AcceptedSocket Accepted(FakeSocket* s) {
  AcceptedSocket a;
  a.SetPointer(AcceptedSocket::kSocket, s);
  return a;
}

TEST(LockedQueue, FirstInFirstOutAndEmptyPop) {
  LogLineQueue q;
  String out("untouched");
  EXPECT_EQ(q.Pop(out), 0);
  EXPECT_EQ(out, "untouched");
  q.Push("one");
  String two("two");
  q.Push(two);
  two = "changed";  // the queue holds its own copy
  EXPECT_EQ(q.Count(), 2u);
  ASSERT_EQ(q.Pop(out), 1);
  EXPECT_EQ(out, "one");
  ASSERT_EQ(q.Pop(out), 1);
  EXPECT_EQ(out, "two");
  EXPECT_EQ(q.Count(), 0u);
}

TEST(LockedQueue, ClearEmptiesAndCountingStartsAgain) {
  IdleWorkerQueue q;
  WorkerRecord w;
  for (uint32_t id : {1u, 2u, 3u}) {
    w.SetWorker(id);
    q.Push(w);
  }
  EXPECT_EQ(q.Clear(), 1);
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(q.Pop(w), 0);
  w.SetWorker(9);
  q.Push(w);
  EXPECT_EQ(q.Count(), 1u);
  WorkerRecord out;
  ASSERT_EQ(q.Pop(out), 1);
  EXPECT_EQ(out.GetWorker(), 9u);
}

TEST(LockedQueue, AcceptQueueClosesAndFreesQueuedSockets) {
  FakeSocket::closed = FakeSocket::freed = 0;
  {
    FakeAcceptQueue q;
    q.Push(Accepted(new FakeSocket));
    q.Push(Accepted(new FakeSocket));
    q.Push(AcceptedSocket());  // no socket: nothing to close
    AcceptedSocket popped;
    ASSERT_EQ(q.Pop(popped), 1);
    EXPECT_EQ(FakeSocket::freed, 0) << "a popped socket belongs to the popper";
    delete popped.GetPointerAs<FakeSocket>(AcceptedSocket::kSocket);
    q.Clear();
    // Of the three entries one was popped, so Clear meets one socket and one empty entry. The
    // popped socket was deleted without Close, which is why 2 are freed but 1 is closed.
    EXPECT_EQ(FakeSocket::closed, 1);
    EXPECT_EQ(FakeSocket::freed, 2);
    q.Push(Accepted(new FakeSocket));
  }
  EXPECT_EQ(FakeSocket::closed, 2) << "the destructor clears too";
  EXPECT_EQ(FakeSocket::freed, 3);
}

TEST(LockedQueue, PendingCommandQueueOwnsNoRecords) {
  CommandRecord record;
  record.SetArgumentCount(3);
  {
    PendingCommandQueue q;
    // The same record goes in twice and lives on the stack, so a queue that freed its entries
    // would go wrong at once.
    q.Push(&record);
    q.Push(&record);
  }
  EXPECT_EQ(record.GetArgumentCount(), 3) << "the record outlives the queue";
}

TEST(LockedQueueConcurrency, EachProducersOrderSurvivesManyConsumers) {
  constexpr uint32_t kProducers = 4;
  constexpr uint32_t kPerProducer = 2000;
  IdleWorkerQueue q;  // slot 0 producer, slot 1 sequence number
  std::vector<std::thread> threads;
  for (uint32_t p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      WorkerRecord w;
      for (uint32_t i = 0; i < kPerProducer; ++i) {
        w.SetWorker(p);
        w.SetPoster(i);
        ASSERT_EQ(q.Push(w), 1);
      }
    });
  }
  // For each consumer and producer, one more than the last sequence number taken. Gaps are normal,
  // since the other consumer takes items too, but a number below this mark would be out of order.
  std::vector<std::vector<uint32_t>> seen(2, std::vector<uint32_t>(kProducers, 0));
  std::atomic<uint32_t> total{0};
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&, c] {
      WorkerRecord w;
      // An empty queue does not mean the work is finished, because producers may still be pushing.
      // The consumers therefore stop on the shared total of 8000.
      while (total.load() < kProducers * kPerProducer) {
        if (!q.Pop(w)) {
          std::this_thread::yield();
          continue;
        }
        uint32_t p = w.GetWorker();
        uint32_t i = w.GetPoster();
        EXPECT_GE(i, seen[c][p]) << "one producer's items come out in order";
        seen[c][p] = i + 1;
        ++total;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(total.load(), kProducers * kPerProducer);
  EXPECT_EQ(q.Count(), 0u);
}

}  // namespace
