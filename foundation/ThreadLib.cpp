#include "foundation/ThreadLib.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <random>

#include "foundation/LinkedList.h"
#include "platform/EventLog.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

// One known thread. Lives while it is in the table, its thread runs, or a
// terminator waits for it, whichever is longest: `refs` counts the holds.
struct ThreadLib::Record {
  std::shared_ptr<platform::Thread> handle;  // null for the initialising thread
  uint32_t id = 0;
  // Changed under the table lock; read without it by the thread itself
  // (GetCurrentThreadId).
  std::atomic<int32_t> state{Ended};
  // The name and its flag have a lock of their own, so that a thread can
  // rename itself without the table lock; taken after the table lock.
  std::mutex name_lock;
  String name;
  bool named = false;
  Entry entry = nullptr;
  void* argument = nullptr;
  platform::Semaphore wake{0, 1};    // the thread waits on it while blocked
  LinkedList<Record> send_queue;     // threads send-blocked on this one, oldest first
  LinkedList<Record> reply_wait;     // threads whose message this one took
  ThreadMessage* message = nullptr;  // the message being sent or received into
  uint32_t conversation = 0;         // the number of its latest send
  Record* partner = nullptr;         // the thread it is sending to
  // How the conversation the thread waits in ended, set by whoever ends it.
  enum Outcome { kPending, kReplied, kAborted } outcome = kPending;
  uint64_t generation = 0;  // of the table it belongs to
  std::atomic<int> refs{0};
};

namespace {

constexpr const char* kEventSource = "ThreadLib";
constexpr const char* kExceptionText = "ThreadLib::Thread Exception::";
// The report is built in a buffer of this size, terminator included.
constexpr size_t kReportBuffer = 1024;

using Record = ThreadLib::Record;
using Clock = std::chrono::steady_clock;

// The process-wide state. The lock is a plain mutex, never held across a
// wait and never an interruption point, so a thread that is suspended or
// terminated always leaves the table consistent.
struct Table {
  std::mutex lock;
  // Changed under the lock; read without it by GetCurrentThreadId.
  std::atomic<bool> ready{false};
  std::atomic<uint64_t> generation{0};
  uint32_t bucket_count = 0;
  std::unique_ptr<LinkedList<Record>[]> buckets;
  std::random_device random;
};

Table& TheTable() {
  static Table* table = new Table;  // outlives every thread, also at exit
  return *table;
}

thread_local Record* tls_record = nullptr;
thread_local uint64_t tls_generation = 0;

void Unref(Record* r) {
  if (r->refs.fetch_sub(1) == 1) delete r;
}

}  // namespace

namespace {

uint32_t HashThreadId(const Table& t, uint32_t id) {
  return ((id >> 3) * 0x9E3779B1u) % t.bucket_count;
}

Record* FindThread(const Table& t, uint32_t id) {
  if (!t.ready || id == 0) return nullptr;
  for (Record* r : t.buckets[HashThreadId(t, id)]) {
    if (r->id == id) return r;
  }
  return nullptr;
}

bool RegisterThread(Table& t, Record* r) {
  if (!t.buckets[HashThreadId(t, r->id)].PushBack(r)) return false;
  ++r->refs;
  return true;
}

void UnregisterThread(Table& t, Record* r) {
  if (t.buckets[HashThreadId(t, r->id)].Remove(r)) Unref(r);
}

// A fresh id: random, non-zero, not held by a living thread.
uint32_t NewThreadId(Table& t) {
  for (;;) {
    uint32_t id = static_cast<uint32_t>(t.random());
    if (id != 0 && FindThread(t, id) == nullptr) return id;
  }
}

// The caller's record as Self gives it, read without the table lock: the
// record lives while its thread runs, and its id never changes.
Record* OwnRecord(const Table& t) {
  Record* r = tls_record;
  if (r == nullptr || !t.ready.load() || tls_generation != t.generation.load()) return nullptr;
  return r->state.load() == ThreadLib::Ended ? nullptr : r;
}

// The caller's record, while it belongs to the current table and has not
// been ended.
Record* Self(const Table& t) {
  if (!t.ready || tls_record == nullptr || tls_generation != t.generation) return nullptr;
  return tls_record->state == ThreadLib::Ended ? nullptr : tls_record;
}

// Ends the conversation a blocked thread waits in, and wakes it.
void Release(Record* r, Record::Outcome outcome) {
  r->outcome = outcome;
  r->state = ThreadLib::Running;
  r->partner = nullptr;
  r->wake.Release();
}

// Releases, with failure, every thread in a list.
void WakeAll(LinkedList<Record>& list) {
  while (Record* r = list.PopFront()) Release(r, Record::kAborted);
}

// Takes a sending thread out of its target's lists.
void Withdraw(Record* r) {
  if (r->partner != nullptr) {
    r->partner->send_queue.Remove(r);
    r->partner->reply_wait.Remove(r);
  }
  r->partner = nullptr;
}

// The end of a thread, by return or termination: it leaves the table, stops
// sending, and every thread blocked on it is released with failure.
void EndThread(Table& t, Record* r) {
  Withdraw(r);
  r->state = ThreadLib::Ended;
  r->message = nullptr;
  WakeAll(r->send_queue);
  WakeAll(r->reply_wait);
  UnregisterThread(t, r);
}

// Waits on the caller's wake semaphore, with the state lock released, until
// `done` holds (checked under the lock) or the time runs out. A stale unit
// left by an earlier conversation only costs one more look. Returns with the
// lock held; throws ThreadTerminated with it held when the caller is
// terminated in the wait, after `on_unwind` has tidied its record.
template <class Done, class OnUnwind>
void WaitBlocked(std::unique_lock<std::mutex>& lock, Record* self, int64_t timeout_ms, Done done,
                 OnUnwind on_unwind) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  while (!done()) {
    int64_t left = platform::kInfinite;
    if (timeout_ms >= 0) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < 0) left = 0;
    }
    lock.unlock();
    bool woken;
    try {
      woken = self->wake.Wait(left);
    } catch (...) {
      lock.lock();
      on_unwind();
      throw;
    }
    lock.lock();
    if (!woken) return;
  }
}

void ReportException(Record* r) {
  // The report is written even when the thread is being stopped meanwhile.
  platform::UninterruptibleScope quiet;
  std::string text = kExceptionText;
  {
    std::lock_guard<std::mutex> lock(TheTable().lock);
    std::lock_guard<std::mutex> name_hold(r->name_lock);
    if (r->named) text += r->name.CStr();
  }
  if (text.size() > kReportBuffer - 1) text.resize(kReportBuffer - 1);
  platform::ReportEvent(platform::EventType::kError, kEventSource, text);
}

}  // namespace

uint32_t ThreadLib::Init(uint32_t buckets) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.lock);
  if (t.ready || buckets == 0) return 0;
  t.buckets.reset(new (std::nothrow) LinkedList<Record>[buckets]);
  if (!t.buckets) return 0;
  t.bucket_count = buckets;
  ++t.generation;
  t.ready = true;
  Record* r = new (std::nothrow) Record;
  if (r == nullptr) {
    t.ready = false;
    t.buckets.reset();
    return 0;
  }
  r->id = NewThreadId(t);
  r->state = Running;
  r->generation = t.generation;
  if (!RegisterThread(t, r)) {
    delete r;
    t.ready = false;
    t.buckets.reset();
    return 0;
  }
  tls_record = r;
  tls_generation = t.generation;
  return r->id;
}

int ThreadLib::Shutdown() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.lock);
  if (!t.ready) return 1;
  t.ready = false;
  for (uint32_t b = 0; b < t.bucket_count; ++b) {
    // Records of threads still alive stay with their threads, which free
    // them as they end. The initialising thread's record goes now, unless
    // that thread is blocked in a call and still uses it.
    while (Record* r = t.buckets[b].PopFront()) {
      if (r->handle || r->state == Running) Unref(r);
    }
  }
  t.buckets.reset();
  t.bucket_count = 0;
  return 1;
}

uint32_t ThreadLib::CreateThread(Entry entry, void* argument) {
  return CreateThreadImpl(entry, argument, 0);
}

uint32_t ThreadLib::CreateThreadWithStack(Entry entry, void* argument, uint32_t stack_kb) {
  return CreateThreadImpl(entry, argument, static_cast<size_t>(stack_kb) * 1024);
}

uint32_t ThreadLib::CreateThreadImpl(Entry entry, void* argument, size_t stack_bytes) {
  platform::InterruptionPoint();
  if (entry == nullptr) return 0;
  Table& t = TheTable();
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(t.lock);
    if (!t.ready) return 0;
    generation = t.generation;
  }
  Record* r = new (std::nothrow) Record;
  if (r == nullptr) return 0;
  r->state = Created;
  r->entry = entry;
  r->argument = argument;
  r->generation = generation;
  // The thread's hold on its record goes with the body the platform thread
  // keeps: it is dropped when the thread ends, even one that never left its
  // start gate.
  r->refs = 1;
  std::shared_ptr<Record> hold(r, &Unref);
  // Made outside the table lock: making a thread maps its stack, which can
  // take long under load, and every ThreadLib call waits for that lock. A
  // thread that was made waits at its start gate and touches nothing yet.
  std::shared_ptr<platform::Thread> handle =
      platform::Thread::Create([hold] { ThreadLib::Thread(hold.get()); }, stack_bytes);
  if (!handle) return 0;
  std::lock_guard<std::mutex> lock(t.lock);
  if (t.ready && t.generation == generation) {
    r->id = NewThreadId(t);
    r->handle = handle;
    if (RegisterThread(t, r)) return r->id;
    r->handle = nullptr;
  }
  // It never leaves its start gate, so it never touches the record.
  handle->Terminate();
  return 0;
}

void ThreadLib::Thread(Record* r) {
  {
    std::lock_guard<std::mutex> lock(TheTable().lock);
    tls_record = r;
    tls_generation = r->generation;
  }
  try {
    r->entry(r->argument);
  } catch (const platform::ThreadTerminated&) {
    // Terminated: the bookkeeping below is the same as for a return.
  } catch (...) {
    ReportException(r);
  }
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.lock);
  if (t.ready && r->generation == t.generation && r->state != Ended) EndThread(t, r);
  tls_record = nullptr;
}

bool ThreadLib::ResumeThread(uint32_t id) {
  platform::InterruptionPoint();
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.lock);
  Record* r = FindThread(t, id);
  if (r == nullptr || r->state != Created || !r->handle) return false;
  if (r->handle->Resume() < 0) return false;
  r->state = Running;
  return true;
}

bool ThreadLib::ContinueThread(uint32_t id) {
  platform::InterruptionPoint();
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.lock);
  Record* r = FindThread(t, id);
  if (r == nullptr || !r->handle) return false;
  if (r->handle->Resume() < 0) return false;
  if (r->state == Created) r->state = Running;
  return true;
}

bool ThreadLib::SuspendThread(uint32_t id) {
  platform::InterruptionPoint();
  Table& t = TheTable();
  bool ok;
  {
    std::lock_guard<std::mutex> lock(t.lock);
    Record* r = FindThread(t, id);
    ok = r != nullptr && r->handle && r->handle->Suspend() >= 0;
  }
  platform::InterruptionPoint();  // a thread that suspended itself parks here
  return ok;
}

bool ThreadLib::TerminateThread(uint32_t id) {
  platform::InterruptionPoint();
  Table& t = TheTable();
  Record* r;
  {
    std::lock_guard<std::mutex> lock(t.lock);
    r = FindThread(t, id);
    if (r == nullptr || !r->handle || !r->handle->Terminate()) return false;
    r->refs.fetch_add(1);  // kept while waiting for the end
  }
  if (r->handle == platform::Thread::Current()) {
    Unref(r);                       // the thread's own hold keeps it
    platform::InterruptionPoint();  // a thread that terminated itself unwinds here
    return true;
  }
  // The target unwinds at its next interruption point and does its own end
  // bookkeeping, releasing the threads blocked on it only once it has
  // stopped. One that reaches no interruption point in time is taken out of
  // the table here and left behind.
  r->handle->WaitEnded(kTerminateWaitMs);
  std::lock_guard<std::mutex> lock(t.lock);
  if (t.ready && r->generation == t.generation && r->state != Ended) EndThread(t, r);
  Unref(r);
  return true;
}

bool ThreadLib::SetThreadName(uint32_t id, const char* name) {
  platform::InterruptionPoint();
  if (name == nullptr) return false;
  String copy(name);
  if (copy.Length() == 0 && name[0] != '\0') return false;  // out of memory
  Table& t = TheTable();
  // Every entry point renames its thread: a thread naming itself takes
  // only its own record's lock.
  if (Record* self = OwnRecord(t); self != nullptr && self->id == id) {
    std::lock_guard<std::mutex> name_hold(self->name_lock);
    self->name = static_cast<String&&>(copy);
    self->named = true;
    return true;
  }
  std::lock_guard<std::mutex> lock(t.lock);
  Record* r = FindThread(t, id);
  if (r == nullptr) return false;
  std::lock_guard<std::mutex> name_hold(r->name_lock);
  r->name = static_cast<String&&>(copy);
  r->named = true;
  return true;
}

String ThreadLib::GetThreadName(uint32_t id) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.lock);
  Record* r = FindThread(t, id);
  if (r == nullptr) return String();
  std::lock_guard<std::mutex> name_hold(r->name_lock);
  return r->name;
}

ThreadLib::State ThreadLib::GetThreadState(uint32_t id) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.lock);
  Record* r = FindThread(t, id);
  return r ? static_cast<State>(r->state.load()) : Ended;
}

uint32_t ThreadLib::GetCurrentThreadId() {
  Record* self = OwnRecord(TheTable());
  return self ? self->id : 0;
}

uint32_t ThreadLib::Send(uint32_t target, ThreadMessage* message) {
  return SendImpl(target, message, platform::kInfinite);
}

uint32_t ThreadLib::SendWithTimeout(uint32_t target, ThreadMessage* message, int64_t timeout_ms) {
  return SendImpl(target, message, timeout_ms < 0 ? platform::kInfinite : timeout_ms);
}

uint32_t ThreadLib::SendImpl(uint32_t target_id, ThreadMessage* message, int64_t timeout_ms) {
  platform::InterruptionPoint();
  if (message == nullptr) return 0;
  Table& t = TheTable();
  std::unique_lock<std::mutex> lock(t.lock);
  Record* self = Self(t);
  message->sender = self ? self->id : 0;
  Record* target = FindThread(t, target_id);
  if (self == nullptr || target == nullptr || target == self || target->state == Ended) return 0;

  if (++self->conversation == 0) self->conversation = 1;
  message->conversation = self->conversation;
  self->message = message;
  self->partner = target;
  self->outcome = Record::kPending;
  if (target->state == ReceiveBlocked && target->message != nullptr) {
    // Delivered here, under the lock: the receiver is no longer receiving,
    // so no second sender can write into its message.
    if (!target->reply_wait.PushBack(self)) {
      self->partner = nullptr;
      self->message = nullptr;
      return 0;
    }
    *target->message = *message;
    target->state = Running;
    target->wake.Release();
    self->state = ReplyBlocked;
  } else {
    if (!target->send_queue.PushBack(self)) {
      self->partner = nullptr;
      self->message = nullptr;
      return 0;
    }
    self->state = SendBlocked;
  }

  auto finished = [&] {
    return self->outcome != Record::kPending || t.generation != self->generation;
  };
  auto tidy = [&] {
    if (t.generation == self->generation && self->state != Ended) {
      Withdraw(self);
      self->state = Running;
    }
    self->message = nullptr;
  };
  WaitBlocked(lock, self, timeout_ms, finished, tidy);

  uint32_t result = 0;
  if (t.generation == self->generation) {
    if (self->outcome == Record::kReplied) {
      result = message->sender;
    } else if (self->outcome == Record::kPending) {
      Withdraw(self);  // timed out: the message is taken back
    }
    if (self->state != Ended) self->state = Running;
    self->partner = nullptr;
    self->outcome = Record::kPending;
  }
  self->message = nullptr;
  return result;
}

uint32_t ThreadLib::Receive(ThreadMessage* message) {
  return ReceiveImpl(message, platform::kInfinite);
}

uint32_t ThreadLib::ReceiveWithTimeout(ThreadMessage* message, int64_t timeout_ms) {
  return ReceiveImpl(message, timeout_ms < 0 ? platform::kInfinite : timeout_ms);
}

uint32_t ThreadLib::ReceiveImpl(ThreadMessage* message, int64_t timeout_ms) {
  platform::InterruptionPoint();
  if (message == nullptr) return 0;
  *message = ThreadMessage{};
  Table& t = TheTable();
  std::unique_lock<std::mutex> lock(t.lock);
  Record* self = Self(t);
  if (self == nullptr) return 0;

  // Senders are withdrawn from the queue when they give up or end, so every
  // entry is a live sender still waiting.
  if (Record* sender = self->send_queue.PopFront()) {
    if (!self->reply_wait.PushBack(sender)) {
      Release(sender, Record::kAborted);
      return 0;
    }
    *message = *sender->message;
    sender->state = ReplyBlocked;
    return message->sender;
  }

  self->message = message;
  self->state = ReceiveBlocked;
  auto delivered = [&] {
    return self->state != ReceiveBlocked || t.generation != self->generation;
  };
  auto tidy = [&] {
    if (self->state == ReceiveBlocked) self->state = Running;
    self->message = nullptr;
  };
  WaitBlocked(lock, self, timeout_ms, delivered, tidy);

  uint32_t result = 0;
  if (t.generation == self->generation) {
    if (self->state == ReceiveBlocked) {
      self->state = Running;  // timed out with nothing delivered
    } else {
      result = message->sender;
    }
  }
  self->message = nullptr;
  return result;
}

bool ThreadLib::Reply(uint32_t target, ThreadMessage* message) {
  return ReplyImpl(target, 0, 0, message);
}

bool ThreadLib::ReplyFor(uint32_t target, uint32_t other, ThreadMessage* message) {
  return other == 0 ? false : ReplyImpl(target, other, 0, message);
}

bool ThreadLib::ReplyToConversation(uint32_t target, uint32_t conversation,
                                    ThreadMessage* message) {
  return conversation == 0 ? false : ReplyImpl(target, 0, conversation, message);
}

bool ThreadLib::ReplyImpl(uint32_t target_id, uint32_t answering_id, uint32_t conversation,
                          ThreadMessage* message) {
  platform::InterruptionPoint();
  if (message == nullptr) return false;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.lock);
  Record* self = Self(t);
  message->sender = self ? self->id : 0;
  if (self == nullptr) return false;
  Record* answering = answering_id == 0 ? self : FindThread(t, answering_id);
  Record* target = FindThread(t, target_id);
  if (answering == nullptr || target == nullptr || target->partner != answering) return false;
  if (target->state != ReplyBlocked || target->message == nullptr) return false;
  if (conversation != 0 && target->conversation != conversation) return false;
  if (!answering->reply_wait.Remove(target)) return false;
  target->message->sender = message->sender;
  target->message->code = message->code;
  target->message->payload = message->payload;
  Release(target, Record::kReplied);
  return true;
}
