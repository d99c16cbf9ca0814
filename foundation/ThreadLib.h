// ThreadLib: the process-wide table of the threads a program runs, their
// names, and synchronous message passing between them.
//
// A sender blocks until the receiver has taken its message and replied to it
// (or another thread replied on the receiver's behalf). The conversation is:
// the receiver calls Receive, the sender calls Send (either may come first),
// the receiver answers with Reply, or a thread of its choosing with ReplyFor.
// A send carries the sender's id, a code and a payload pointer into the
// receiver's message; the reply carries the replier's id, a code and a
// payload back into the sender's own message.
//
// Every thread that ThreadLib creates runs inside ThreadLib::Thread, which
// reports a body that ends by an exception to the event log (source
// "ThreadLib", text "ThreadLib::Thread Exception::" and the name the thread
// carried) and then releases every thread blocked on it.
//
// Thread ids are ThreadLib's own: random, non-zero 32-bit numbers, unique
// among the threads it knows while they live. 0 means "no thread".
//
// Threads are created suspended and run once resumed. Suspending and
// terminating are cooperative (platform/Thread.h): the target parks, or
// unwinds, at its next interruption point: every wait, socket, file and
// registry call, sleep, and every ThreadLib call. A blocked wait wakes for the
// request at once. The thread that called Init is not a ThreadLib thread in
// this sense and can be neither suspended nor terminated.
//
// Thread safety: every operation may be called from any thread, from Init
// until Shutdown. All bookkeeping runs under one process-wide lock, which is
// never held across a wait; a message is delivered and a reply given under
// that lock, so a time-out never loses a message or answers one twice.
//
// No operation throws, with one exception by design: a terminated thread
// unwinds with platform::ThreadTerminated from whichever call it is in.
#pragma once

#include <cstdint>

#include "foundation/String.h"

// The unit of send, receive and reply, usually a local of the calling thread.
struct ThreadMessage {
  uint32_t sender = 0;      // the sender's id; after a reply, the replier's
  int32_t code = 0;         // the message code; its meaning is the users' affair
  void* payload = nullptr;  // the message argument, not owned
  // Set by Send, carried to the receiver: the number of this conversation
  // among the sender's, never 0, for ReplyToConversation.
  uint32_t conversation = 0;
};

class ThreadLib {
 public:
  using Entry = int32_t (*)(void* argument);

  // Thread states, as the table records them.
  enum State : int32_t {
    Ended = 0,           // ended or terminated; its record is leaving the table
    Created = 1,         // created suspended, not yet resumed
    Running = 2,         // running (also the initialising thread)
    SendBlocked = 3,     // queued at a target, waiting for it to receive
    ReceiveBlocked = 4,  // waiting in a receive for a sender
    ReplyBlocked = 5,    // its message was taken; waiting for the reply
  };

  // The bucket count of the variant of Init that takes none.
  static constexpr uint32_t kDefaultBuckets = 1999;

  // How long TerminateThread waits for its target to unwind.
  static constexpr int64_t kTerminateWaitMs = 2000;

  // Makes the table with `buckets` hash buckets and registers the calling
  // thread as Running. Its id, or 0 when already initialised, when buckets is
  // 0 or when memory runs out.
  static uint32_t Init(uint32_t buckets);
  static uint32_t Init() { return Init(kDefaultBuckets); }

  // Forgets the table: threads still alive keep running but no longer touch
  // it, and every operation fails until the next Init. Threads blocked in a
  // ThreadLib call stay blocked. Returns 1; a second call does nothing and
  // returns 1.
  static int Shutdown();

  // A new thread, suspended (state Created), that will run entry(argument).
  // Its id, or 0 when the thread or its record cannot be made.
  static uint32_t CreateThread(Entry entry, void* argument);
  // The same with a stack of `stack_kb` KB (0: the default stack).
  static uint32_t CreateThreadWithStack(Entry entry, void* argument, uint32_t stack_kb);

  // Starts a Created thread (now Running): true; false for an unknown id or
  // a thread in any other state.
  static bool ResumeThread(uint32_t id);

  // Takes back one suspension of a registered thread whatever its recorded
  // state (after SuspendThread): true when the thread is known and alive.
  static bool ContinueThread(uint32_t id);

  // Asks the thread to park at its next interruption point; its recorded
  // state does not change. Suspensions count: each needs one ContinueThread.
  // True when the request was made; false for an unknown id and for the
  // initialising thread. Returns without waiting for the target to park.
  static bool SuspendThread(uint32_t id);

  // Ends the thread: it unwinds at its next interruption point and makes no
  // progress beyond it. Its record leaves the table at once (state Ended),
  // and every thread blocked sending to it is released with failure. Returns
  // once the thread has unwound, or after kTerminateWaitMs when it reaches no
  // interruption point in that time. True, or false for an unknown id and
  // for the initialising thread.
  static bool TerminateThread(uint32_t id);

  // Replaces the thread's name by a copy of `name`: true; false for an
  // unknown id or a null name.
  static bool SetThreadName(uint32_t id, const char* name);

  // The thread's current name; empty for an unknown or unnamed thread.
  static String GetThreadName(uint32_t id);

  // The recorded state; Ended for an unknown id.
  static State GetThreadState(uint32_t id);

  // The id of the calling thread; 0 when ThreadLib does not know it.
  static uint32_t GetCurrentThreadId();

  // Sends `message` to `target` and waits for the reply. Returns the
  // replier's id (non-zero); 0 when the caller or the target is unknown, the
  // target is the caller, or the target ends before it replies (the message
  // keeps the code and payload sent).
  static uint32_t Send(uint32_t target, ThreadMessage* message);

  // As Send, waiting at most `timeout_ms` ms in all (negative: no limit); 0
  // on time-out, with the
  // message withdrawn: a receiver never sees a withdrawn message and a later
  // reply to it fails. A reply that arrives as the time runs out still
  // counts.
  static uint32_t SendWithTimeout(uint32_t target, ThreadMessage* message, int64_t timeout_ms);

  // Takes the oldest waiting message into `message`, or waits for one. The
  // sender's id (the sender now waits for the caller's reply); 0 when the
  // caller is unknown.
  static uint32_t Receive(ThreadMessage* message);

  // As Receive, waiting at most `timeout_ms` ms (negative: no limit); 0 on
  // time-out. A message
  // that arrives as the time runs out is still taken.
  static uint32_t ReceiveWithTimeout(ThreadMessage* message, int64_t timeout_ms);

  // Answers `target`, which must be waiting for the caller's reply: copies
  // the caller's id, the code and the payload into the target's message and
  // releases it. True; false, releasing nothing, in every other case.
  static bool Reply(uint32_t target, ThreadMessage* message);

  // As Reply for a target that waits for the reply of thread `other`; the
  // sender written into the target's message is still the caller's id.
  static bool ReplyFor(uint32_t target, uint32_t other, ThreadMessage* message);

  // As Reply, but only while the target still waits in the conversation
  // numbered `conversation` (taken from the message received from it): an
  // answer that comes late never reaches a later message of the same sender.
  static bool ReplyToConversation(uint32_t target, uint32_t conversation, ThreadMessage* message);

  // The common entry of every ThreadLib thread; public only so that the
  // platform thread can reach it.
  struct Record;
  static void Thread(Record* record);

 private:
  static uint32_t CreateThreadImpl(Entry entry, void* argument, size_t stack_bytes);
  static uint32_t SendImpl(uint32_t target, ThreadMessage* message, int64_t timeout_ms);
  static uint32_t ReceiveImpl(ThreadMessage* message, int64_t timeout_ms);
  static bool ReplyImpl(uint32_t target, uint32_t answering, uint32_t conversation,
                        ThreadMessage* message);
};
