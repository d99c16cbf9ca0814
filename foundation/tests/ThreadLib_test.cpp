/*
 * Tests message passing between threads that a thread table knows by id. Send blocks its caller,
 * first as SendBlocked until the receiver takes the message and then as ReplyBlocked until someone
 * answers; the reply overwrites the sender's message, and a result of 0 means failure. Most tests
 * fix an interleaving by waiting for such a state, or for a semaphore, before the next step.
 * Others cover what releases a blocked sender, how threads are created, suspended and ended, and
 * what remains after Shutdown. The fixture's main thread takes part as an ordinary sender under
 * main_id_.
 */
#include "foundation/ThreadLib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/tests/support/ThreadBody.h"
#include "platform/EventLog.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

namespace {

using testing_support::kPrompt;
using Body = testing_support::ThreadBody;
using testing_support::WaitForThreadState;

using ThreadLibTest = testing_support::ThreadLibTest;
using ThreadLibConcurrency = ThreadLibTest;

// A receiver that answers one message with code + 1 and its own payload.
int32_t EchoOnce(uint32_t* seen_sender, int* reply_payload) {
  // The id that Receive returns is the one to answer; the message alone is not enough for Reply.
  ThreadMessage m;
  *seen_sender = ThreadLib::Receive(&m);
  ThreadMessage r;
  r.code = m.code + 1;
  r.payload = reply_payload;
  return ThreadLib::Reply(*seen_sender, &r) ? 1 : 0;
}

TEST_F(ThreadLibConcurrency, SendReceiveReplyInEitherOrder) {
  // Both orders have to give the same result, but they take different paths: a message handed to a
  // waiting receiver, and one that waits in the queue.
  for (bool receive_first : {true, false}) {
    uint32_t seen_sender = 0;
    int reply_payload = 0, sent_payload = 0;
    platform::Semaphore go(0, 1);
    Body receiver([&] {
      if (!receive_first) {
        go.Wait(kPrompt);
        // Seeing the main thread SendBlocked proves that its message is queued before the receiver
        // asks for one.
        WaitForThreadState(main_id_, ThreadLib::SendBlocked);
      }
      return EchoOnce(&seen_sender, &reply_payload);
    });
    ASSERT_NE(receiver.Start("Echo"), 0u);
    if (receive_first) {
      ASSERT_TRUE(WaitForThreadState(receiver.id(), ThreadLib::ReceiveBlocked));
    } else {
      // Released before Send, because the main thread blocks there and could not do it later.
      go.Release();
    }
    ThreadMessage m;
    m.code = 41;
    m.payload = &sent_payload;
    // Send returns the id of the thread that answered, and the message now holds the reply, code
    // 41 + 1 included.
    EXPECT_EQ(ThreadLib::Send(receiver.id(), &m), receiver.id()) << receive_first;
    EXPECT_EQ(m.sender, receiver.id());
    EXPECT_EQ(m.code, 42);
    EXPECT_EQ(m.payload, &reply_payload);
    EXPECT_EQ(seen_sender, main_id_);
    // The blocked state must be gone once Send has returned.
    EXPECT_EQ(ThreadLib::GetThreadState(main_id_), ThreadLib::Running);
    ASSERT_TRUE(receiver.WaitEnded());
  }
}

TEST_F(ThreadLibConcurrency, QueuedSendersAreServedOldestFirst) {
  platform::Semaphore go(0, 1);
  std::vector<int32_t> order;
  Body receiver([&] {
    go.Wait(kPrompt);
    for (int i = 0; i < 3; ++i) {
      ThreadMessage m;
      uint32_t from = ThreadLib::ReceiveWithTimeout(&m, 0);  // the queue is full: no wait
      if (from == 0) return 0;
      order.push_back(m.code);
      ThreadMessage r;
      ThreadLib::Reply(from, &r);
    }
    return 1;
  });
  ASSERT_NE(receiver.Start(), 0u);
  std::vector<std::unique_ptr<Body>> senders;
  for (int32_t code = 1; code <= 3; ++code) {
    // The code is captured by value, since the loop variable changes while the sender runs.
    senders.push_back(std::make_unique<Body>([&receiver, code] {
      ThreadMessage m;
      m.code = code;
      return ThreadLib::Send(receiver.id(), &m) != 0 ? 1 : 0;
    }));
    ASSERT_NE(senders.back()->Start(), 0u);
    // Each sender is queued before the next one starts; without this wait the arrival order would
    // be up to the scheduler.
    ASSERT_TRUE(WaitForThreadState(senders.back()->id(), ThreadLib::SendBlocked));
  }
  go.Release();
  // The receiver fills the list without a lock, so it has to be finished before the list is read.
  ASSERT_TRUE(receiver.WaitEnded());
  for (auto& s : senders) ASSERT_TRUE(s->WaitEnded());
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ThreadLibTest, SendsThatCannotReachAReceiverFail) {
  ThreadMessage m;
  EXPECT_EQ(ThreadLib::Send(0, &m), 0u);
  // Flipping some bits gives an id that differs from the main thread's, so no known thread carries
  // it.
  EXPECT_EQ(ThreadLib::Send(main_id_ ^ 0x5a5a5a5a, &m), 0u);
  // A thread that sends to itself could never get to its own Receive, so this is refused at once
  // and does not block.
  EXPECT_EQ(ThreadLib::Send(main_id_, &m), 0u);  // to itself
  EXPECT_EQ(ThreadLib::SendWithTimeout(main_id_, &m, 10), 0u);

  uint32_t from_foreign = 1;
  // A thread started outside the layer has id 0 and cannot send, because nobody could address a
  // reply to it.
  std::thread foreign([&] {
    ThreadMessage f;
    from_foreign = ThreadLib::Send(main_id_, &f);
    EXPECT_EQ(ThreadLib::GetCurrentThreadId(), 0u);
  });
  foreign.join();
  EXPECT_EQ(from_foreign, 0u);
  EXPECT_EQ(ThreadLib::GetCurrentThreadId(), main_id_);
}

TEST_F(ThreadLibConcurrency, TimedOutSendIsWithdrawnWhereverItWaits) {
  // Queued: the receiver never sees it.
  platform::Semaphore go(0, 1), done(0, 1);
  // Starts at 1, so the 0 expected later must come from the receive that found nothing.
  uint32_t late = 1;
  Body busy([&] {
    go.Wait(kPrompt);
    ThreadMessage m;
    // The send has already timed out by now, so its message must be gone from the queue.
    late = ThreadLib::ReceiveWithTimeout(&m, 20);
    done.Release();
    return 0;
  });
  ASSERT_NE(busy.Start(), 0u);
  ThreadMessage m;
  m.code = 5;
  EXPECT_EQ(ThreadLib::SendWithTimeout(busy.id(), &m, 20), 0u);
  // A failed send leaves the caller's message as it was, ready to be sent again.
  EXPECT_EQ(m.code, 5);
  go.Release();
  done.Wait(kPrompt);
  EXPECT_EQ(late, 0u);

  // Taken but not answered: the late reply fails and releases nobody.
  bool late_reply = true;
  Body silent([&] {
    ThreadMessage r;
    uint32_t from = ThreadLib::Receive(&r);
    go.Wait(kPrompt);
    late_reply = ThreadLib::Reply(from, &r);
    return 0;
  });
  ASSERT_NE(silent.Start(), 0u);
  // With the receiver already waiting, the message is taken at once and the time-out strikes in
  // the second phase, while the sender waits for the reply.
  ASSERT_TRUE(WaitForThreadState(silent.id(), ThreadLib::ReceiveBlocked));
  EXPECT_EQ(ThreadLib::SendWithTimeout(silent.id(), &m, 30), 0u);
  EXPECT_EQ(ThreadLib::GetThreadState(main_id_), ThreadLib::Running);
  // Released only after the send has given up, which makes the reply late for certain.
  go.Release();
  ASSERT_TRUE(silent.WaitEnded());
  EXPECT_FALSE(late_reply);
}

TEST_F(ThreadLibConcurrency, ReplyForAnswersOnceOnTheReceiversBehalf) {
  // A front desk takes the message and passes the poster to a worker, which
  // answers for it; the desk's own reply then finds nothing.
  uint32_t poster = 0;
  // Each flag starts as the opposite of what is expected, so an assignment that never happens
  // fails the test.
  bool desk_reply = true, stranger_reply = true, worker_reply = false;
  platform::Semaphore answered(0, 1);
  Body desk([&] {
    ThreadMessage m;
    poster = ThreadLib::Receive(&m);
    // Holds back the desk's own reply until the worker has answered.
    answered.Wait(kPrompt);
    ThreadMessage r;
    desk_reply = ThreadLib::Reply(poster, &r);
    return 0;
  });
  ASSERT_NE(desk.Start("Desk"), 0u);
  Body worker([&] {
    // ReplyFor can succeed only once the desk has taken the message, and ReplyBlocked is the sign
    // of that.
    WaitForThreadState(main_id_, ThreadLib::ReplyBlocked);
    ThreadMessage r;
    // The worker names itself as the receiver, but the message was taken by the desk, so this is
    // refused and the sender stays blocked.
    stranger_reply = ThreadLib::ReplyFor(main_id_, ThreadLib::GetCurrentThreadId(), &r);
    r.code = 1;
    worker_reply = ThreadLib::ReplyFor(main_id_, desk.id(), &r);
    answered.Release();
    return 0;
  });
  ThreadMessage m;
  ASSERT_TRUE(WaitForThreadState(desk.id(), ThreadLib::ReceiveBlocked));
  ASSERT_NE(worker.Start("Worker"), 0u);
  // The result is the worker's id although the message went to the desk: it names who answered,
  // not who was addressed.
  EXPECT_EQ(ThreadLib::Send(desk.id(), &m), worker.id());
  EXPECT_EQ(m.code, 1);
  ASSERT_TRUE(desk.WaitEnded());
  ASSERT_TRUE(worker.WaitEnded());
  EXPECT_EQ(poster, main_id_);
  EXPECT_FALSE(stranger_reply);
  EXPECT_TRUE(worker_reply);
  EXPECT_FALSE(desk_reply);
}

TEST_F(ThreadLibConcurrency, LateAnswerToAConversationMissesTheNextOne) {
  uint32_t first = 0, second = 0;
  bool stale = true, current = false;
  Body receiver([&] {
    ThreadMessage m;
    uint32_t from = ThreadLib::Receive(&m);
    first = m.conversation;
    ThreadMessage r;
    ThreadLib::Reply(from, &r);
    from = ThreadLib::Receive(&m);
    second = m.conversation;
    // The same thread sends both messages, so its id cannot tell them apart. Only the conversation
    // number shows that this answer belongs to the first, and the sender must stay blocked for the
    // right one.
    stale = ThreadLib::ReplyToConversation(from, first, &r);
    r.code = 2;
    current = ThreadLib::ReplyToConversation(from, second, &r);
    return 0;
  });
  ASSERT_NE(receiver.Start(), 0u);
  for (int i = 0; i < 2; ++i) {
    ThreadMessage m;
    EXPECT_EQ(ThreadLib::Send(receiver.id(), &m), receiver.id());
  }
  ASSERT_TRUE(receiver.WaitEnded());
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  EXPECT_FALSE(stale);
  EXPECT_TRUE(current);
}

// Senders queued at a thread and senders whose message it took are released
// with failure when it ends, however it ends.
TEST_F(ThreadLibConcurrency, BlockedSendersOfAThreadThatEndsGetFailure) {
  // Returning, being terminated and throwing leave the thread body by different routes, and all of
  // them have to release the senders.
  enum class End { kReturns, kTerminated, kThrows };
  for (End how : {End::kReturns, End::kTerminated, End::kThrows}) {
    platform::Semaphore taken(0, 1), finish(0, 1);
    Body target([&]() -> int32_t {
      ThreadMessage m;
      ThreadLib::Receive(&m);  // takes the first sender, never answers
      taken.Release();
      // Waits without limit, so in the terminated case it is TerminateThread that has to break
      // this wait.
      finish.Wait(platform::kInfinite);
      if (how == End::kThrows) throw std::runtime_error("body fails");
      return 0;
    });
    ASSERT_NE(target.Start(), 0u);
    // 7 is no expected result, so a Send that never returned is not mistaken for a failed one.
    uint32_t results[2] = {7, 7};
    ThreadMessage sent[2];
    std::vector<std::unique_ptr<Body>> senders;
    for (int i = 0; i < 2; ++i) {
      senders.push_back(std::make_unique<Body>([&, i] {
        sent[i].code = 10 + i;
        results[i] = ThreadLib::Send(target.id(), &sent[i]);
        return 0;
      }));
      ASSERT_NE(senders.back()->Start(), 0u);
      // The first message must be taken before the second sender starts, or either of them could
      // become the one left in the queue.
      if (i == 0) {
        ASSERT_TRUE(taken.Wait(kPrompt));
      }
      // Checks that there is now one sender in each phase: the first waits for a reply, the second
      // still waits to be received.
      ASSERT_TRUE(WaitForThreadState(senders.back()->id(),
                                     i == 0 ? ThreadLib::ReplyBlocked : ThreadLib::SendBlocked));
    }
    if (how == End::kTerminated) {
      EXPECT_TRUE(ThreadLib::TerminateThread(target.id()));
      // The second call finds the thread ended and reports false.
      EXPECT_FALSE(ThreadLib::TerminateThread(target.id()));
    } else {
      finish.Release();
    }
    for (auto& s : senders) ASSERT_TRUE(s->WaitEnded());
    ASSERT_TRUE(target.WaitEnded());
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(results[i], 0u) << static_cast<int>(how) << " sender " << i;
      // The code is untouched, so a sender can rely on its message after a failure.
      EXPECT_EQ(sent[i].code, 10 + i);
    }
    ThreadMessage m;
    EXPECT_EQ(ThreadLib::Send(target.id(), &m), 0u);  // and it stays unreachable
  }
}

TEST_F(ThreadLibConcurrency, ExceptionIsReportedWithTheNameTheThreadCarried) {
  // The return type must be written out, since a body that only throws would be deduced as void.
  Body named([]() -> int32_t {
    // The thread renames itself after the start, and the report has to carry this name and not the
    // one given to Start.
    ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(), "NetworkService::MESSAGE_ACCEPT");
    throw 42;
  });
  ASSERT_NE(named.Start("NetworkService::Worker"), 0u);
  ASSERT_TRUE(named.WaitEnded());
  Body unnamed([]() -> int32_t { throw std::runtime_error("no name"); });
  ASSERT_NE(unnamed.Start(), 0u);
  ASSERT_TRUE(unnamed.WaitEnded());
  Body terminated([] {
    // Ten minutes, far beyond the test's patience: the thread ends in time only if termination
    // interrupts the sleep.
    platform::Sleep(600000);
    return 0;
  });
  ASSERT_NE(terminated.Start("Not reported"), 0u);
  terminated.Handle();
  ThreadLib::TerminateThread(terminated.id());
  ASSERT_TRUE(terminated.WaitEnded());

  std::vector<platform::EventRecord> events = platform::ReadEventLog();
  // Three threads ended but only two through an exception; termination is not reported. Each was
  // waited for before the next began, so the order of the events is fixed.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, platform::EventType::kError);
  EXPECT_EQ(events[0].source, "ThreadLib");
  EXPECT_EQ(events[0].text, "ThreadLib::Thread Exception::NetworkService::MESSAGE_ACCEPT");
  // Without a name the text simply ends after the last separator.
  EXPECT_EQ(events[1].text, "ThreadLib::Thread Exception::");
}

TEST_F(ThreadLibTest, CreatedThreadsWaitForResumeAndResumeOnlyOnce) {
  std::atomic<bool> ran{false};
  Body b([&] {
    ran = true;
    return 0;
  });
  uint32_t id = ThreadLib::CreateThread(&Body::Run, &b);
  ASSERT_NE(id, 0u);
  // The thread is in the table before it runs, so it can be named and looked up while it waits for
  // ResumeThread.
  EXPECT_EQ(ThreadLib::GetThreadState(id), ThreadLib::Created);
  EXPECT_TRUE(ThreadLib::SetThreadName(id, "Created::Thread"));
  EXPECT_EQ(ThreadLib::GetThreadName(id), "Created::Thread");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(ThreadLib::ResumeThread(id));
  // Refused whether the thread is still running or has ended already, so no wait is needed in
  // between.
  EXPECT_FALSE(ThreadLib::ResumeThread(id));
  EXPECT_TRUE(WaitForThreadState(id, ThreadLib::Ended));
  // Ended is reported after the body has run, which makes this check free of a race.
  EXPECT_TRUE(ran);
  EXPECT_FALSE(ThreadLib::ResumeThread(id));
  EXPECT_FALSE(ThreadLib::SetThreadName(id, "gone"));
  // A null name is refused even for a thread that is alive.
  EXPECT_FALSE(ThreadLib::SetThreadName(main_id_, nullptr));
  EXPECT_EQ(ThreadLib::CreateThread(nullptr, nullptr), 0u);
}

TEST_F(ThreadLibConcurrency, SuspendedAndTerminatedThreadsMakeNoFurtherProgress) {
  std::atomic<int64_t> steps{0};
  Body loop([&] {
    for (;;) {
      steps.fetch_add(1);
      ThreadLib::GetCurrentThreadId();
      // The loop never blocks, so it has to offer a point in each round where a suspension or
      // termination can take hold.
      platform::InterruptionPoint();
    }
    return 0;
  });
  ASSERT_NE(loop.Start(), 0u);
  // Taken while the thread is alive, because its state is still examined after the end.
  auto handle = loop.Handle();

  EXPECT_TRUE(ThreadLib::SuspendThread(loop.id()));
  // SuspendThread may return before the thread has stopped; the counter is a fixed value only once
  // it is parked.
  ASSERT_TRUE(handle->WaitParked(kPrompt));
  EXPECT_EQ(ThreadLib::GetThreadState(loop.id()), ThreadLib::Running);  // unchanged
  const int64_t parked_at = steps.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(steps.load(), parked_at);

  EXPECT_TRUE(ThreadLib::ContinueThread(loop.id()));
  while (steps.load() == parked_at) std::this_thread::yield();

  EXPECT_TRUE(ThreadLib::TerminateThread(loop.id()));
  EXPECT_EQ(ThreadLib::GetThreadState(loop.id()), ThreadLib::Ended);
  EXPECT_EQ(handle->GetState(), platform::Thread::State::kEnded);  // unwound before the return
  // TerminateThread returns after the thread has ended, so the counter can be read without another
  // wait.
  const int64_t ended_at = steps.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(steps.load(), ended_at);
  EXPECT_FALSE(ThreadLib::SuspendThread(loop.id()));
  EXPECT_FALSE(ThreadLib::ContinueThread(loop.id()));

  // The thread that called Init is outside the layer's reach.
  EXPECT_FALSE(ThreadLib::SuspendThread(main_id_));
  EXPECT_FALSE(ThreadLib::TerminateThread(main_id_));
}

TEST_F(ThreadLibConcurrency, SuspendedReceiverTakesNothingUntilContinued) {
  std::atomic<uint32_t> from{0};
  Body receiver([&] {
    ThreadMessage m;
    from = ThreadLib::Receive(&m);
    ThreadLib::Reply(from, &m);
    return 0;
  });
  ASSERT_NE(receiver.Start(), 0u);
  ASSERT_TRUE(WaitForThreadState(receiver.id(), ThreadLib::ReceiveBlocked));
  ASSERT_TRUE(ThreadLib::SuspendThread(receiver.id()));
  // The suspension must have taken hold before the message is sent, or the receiver might still
  // wake and handle it.
  ASSERT_TRUE(receiver.Handle()->WaitParked(kPrompt));
  Body sender([&] {
    ThreadMessage m;
    return static_cast<int32_t>(ThreadLib::Send(receiver.id(), &m) != 0);
  });
  ASSERT_NE(sender.Start(), 0u);
  ASSERT_TRUE(WaitForThreadState(sender.id(), ThreadLib::ReplyBlocked));  // delivered...
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(from.load(), 0u);  // ...but the parked receiver does not act on it
  // Lets the receiver act on the message it was handed while parked; its reply then frees the
  // sender.
  ASSERT_TRUE(ThreadLib::ContinueThread(receiver.id()));
  ASSERT_TRUE(receiver.WaitEnded());
  ASSERT_TRUE(sender.WaitEnded());
  EXPECT_EQ(from.load(), sender.id());
}

// Many senders with short time-outs against one receiver: every reply that
// a receiver reports as given is seen by exactly one sender, and no sender
// sees a reply that was not given.
TEST_F(ThreadLibConcurrency, TimeOutsNeverLoseOrDoubleAnswerMessages) {
  // The 900 messages carry the distinct codes 0 to 899, and each reply adds 1000000, so an answer
  // that reaches the wrong sender or message is recognised.
  constexpr int kSenders = 6, kEach = 150;
  std::atomic<bool> stop{false};
  std::atomic<int> replies_given{0};
  Body receiver([&] {
    while (!stop) {
      ThreadMessage m;
      // The short time-out brings the loop back to its stop check when no more messages come.
      uint32_t from = ThreadLib::ReceiveWithTimeout(&m, 5);
      if (from == 0) continue;
      // Giving way on every third message lets more time-outs fall between the receive and the
      // reply.
      if (m.code % 3 == 0) std::this_thread::yield();
      ThreadMessage r;
      r.code = m.code + 1000000;
      if (ThreadLib::Reply(from, &r)) replies_given++;
    }
    return 0;
  });
  ASSERT_NE(receiver.Start(), 0u);
  std::atomic<int> replies_seen{0}, wrong{0};
  std::vector<std::unique_ptr<Body>> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.push_back(std::make_unique<Body>([&, s] {
      for (int i = 0; i < kEach; ++i) {
        ThreadMessage m;
        m.code = s * kEach + i;
        // Time-outs run from 0 to 3 ms, so that some sends expire in the queue, some while waiting
        // for the reply and others not at all.
        uint32_t r = ThreadLib::SendWithTimeout(receiver.id(), &m, i % 4);
        // A send may end in two correct ways: a non-zero id with its own code plus 1000000, or 0
        // with the code unchanged. Any mixture, such as a failure with an overwritten message,
        // counts as wrong.
        if (r == receiver.id() && m.code == s * kEach + i + 1000000) {
          replies_seen++;
        } else if (r != 0 || m.code != s * kEach + i) {
          wrong++;
        }
      }
      return 0;
    }));
    ASSERT_NE(senders.back()->Start(), 0u);
  }
  for (auto& s : senders) ASSERT_TRUE(s->WaitEnded());
  // Set only after the senders have ended, since they depend on the receiver for their answers.
  stop = true;
  ASSERT_TRUE(receiver.WaitEnded());
  EXPECT_EQ(wrong.load(), 0);
  // Equality covers both faults at once: a reply reported as given but never seen, and one seen
  // without being given.
  EXPECT_EQ(replies_seen.load(), replies_given.load());
}

TEST_F(ThreadLibConcurrency, IdsAreDistinctAndNonZeroWhileAlive) {
  platform::Semaphore hold(0, 64);
  std::vector<std::unique_ptr<Body>> bodies;
  // Begins with the main thread's id, so a new thread that received the same one would be noticed
  // too.
  std::set<uint32_t> ids{main_id_};
  for (int i = 0; i < 64; ++i) {
    bodies.push_back(std::make_unique<Body>([&] {
      // Keeps every thread alive until all ids are collected, as ids are required to differ only
      // among living threads.
      hold.Wait(platform::kInfinite);
      return 0;
    }));
    uint32_t id = bodies.back()->Start();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(ids.insert(id).second);
  }
  hold.Release(64);
  for (auto& b : bodies) ASSERT_TRUE(b->WaitEnded());
}

TEST_F(ThreadLibConcurrency, AfterShutdownEndingThreadsLeaveTheTableAlone) {
  platform::Semaphore finish(0, 1);
  Body survivor([&] {
    finish.Wait(platform::kInfinite);
    // After Shutdown the thread still runs but is no longer known to the layer, so its own id
    // reads as 0.
    return ThreadLib::GetCurrentThreadId() == 0 ? 1 : 0;
  });
  ASSERT_NE(survivor.Start(), 0u);
  survivor.Handle();
  EXPECT_EQ(ThreadLib::Shutdown(), 1);
  // Shutdown can be repeated and still reports success.
  EXPECT_EQ(ThreadLib::Shutdown(), 1);
  ThreadMessage m;
  EXPECT_EQ(ThreadLib::Send(survivor.id(), &m), 0u);
  // The function is valid, so the refusal comes from the missing table; the null argument is never
  // used.
  EXPECT_EQ(ThreadLib::CreateThread(&Body::Run, nullptr), 0u);
  // The thread ends while there is no table, and its ending must cope with that.
  finish.Release();
  ASSERT_TRUE(survivor.WaitEnded());
  // A new table starts empty.
  uint32_t again = ThreadLib::Init(13);
  ASSERT_NE(again, 0u);
  // An id that the new table does not know reads as Ended, the same as a thread that has finished.
  EXPECT_EQ(ThreadLib::GetThreadState(survivor.id()), ThreadLib::Ended);
  // A second Init without a Shutdown in between is refused with 0.
  EXPECT_EQ(ThreadLib::Init(13), 0u);
}

}  // namespace
