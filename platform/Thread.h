// Threads of the platform layer and their interruption points.
//
// A Thread is a pthread that starts suspended behind a start gate and runs
// its body once resumed. Suspending and terminating it is cooperative: the
// target parks, or unwinds with ThreadTerminated, at its next interruption
// point. Every blocking platform call (waits, sockets, files, the registry,
// sleeps) calls InterruptionPoint() before it blocks; a call that blocks on a
// condition variable waits through WaitInterruptibly() and a call that blocks
// on a descriptor also polls CurrentThreadWakeFd(), so that a request wakes a
// blocked target at once instead of when its wait would have ended. Nothing
// here uses signals or thread cancellation.
//
// Suspension counts like a suspend count: a new thread starts with count 1
// (the start gate), Suspend() adds one, Resume() takes one off, and the
// thread runs while the count is 0. A terminate request overrides the count:
// a parked or not yet started thread unwinds at once, and a thread that never
// started never runs its body.
//
// A thread neither parks nor unwinds while it is already unwinding from an
// exception, nor inside an UninterruptibleScope (destructors and clean-up
// that must wait); the request stays pending until its next interruption
// point outside such a stretch.
//
// Thread safety: every member of Thread may be called from any thread.
// Threads that the layer did not start (the main thread, std::thread) have no
// Thread object: for them the interruption points do nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// Unwinds a terminated thread. Code catches it only at the top of a thread;
// a catch-all that swallows it does not save the thread, since the next
// interruption point throws again.
struct ThreadTerminated {};

// Parks the calling thread while it is suspended; throws ThreadTerminated
// when it has been terminated. Does nothing for threads the layer did not
// start.
void InterruptionPoint();

// A descriptor that becomes readable when the calling thread is asked to
// suspend or terminate, for blocking calls to add to their poll sets; -1 for
// threads that the layer did not start, and while the calling thread does not
// act on requests (inside an UninterruptibleScope or while unwinding). It
// stays readable until the thread has acted on the request at an
// interruption point; the caller never reads or closes it.
int CurrentThreadWakeFd();

// Sleeps for `ms` milliseconds as an interruption point: a suspend or
// terminate request ends the sleep at once (a suspended sleeper sleeps on
// after it is resumed, until the original end time).
void Sleep(int64_t ms);

// Where a blocked thread waits: a mutex and a condition variable, shared so
// that a thread that wakes a waiter can never reach one that is gone.
struct WaitPoint {
  std::mutex mutex;
  std::condition_variable cv;
};

// Waits on `point` until `ready()` returns true or `timeout_ms` milliseconds
// (kInfinite from Semaphore.h: -1, no limit; 0: only a check) have passed on
// the monotonic clock. `lock` holds point->mutex on entry and on a normal
// return; `ready` is called with it held. True when ready, false on time-out.
// An interruption point throughout: a suspended waiter parks (with the lock
// released) and waits on afterwards until the same end time; a terminated
// one throws ThreadTerminated with `lock` released.
bool WaitInterruptibly(const std::shared_ptr<WaitPoint>& point, std::unique_lock<std::mutex>& lock,
                       int64_t timeout_ms, const std::function<bool()>& ready);

// While one lives, the calling thread's interruption points neither park nor
// throw. Nests. For destructors that wait and for clean-up after an unwind.
class UninterruptibleScope {
 public:
  UninterruptibleScope();
  ~UninterruptibleScope();
  UninterruptibleScope(const UninterruptibleScope&) = delete;
  UninterruptibleScope& operator=(const UninterruptibleScope&) = delete;
};

class Thread {
 public:
  enum class State {
    kCreated,  // waiting at the start gate
    kRunning,  // running its body (also while blocked in a wait)
    kParked,   // suspended at an interruption point
    kEnded,    // the body returned or unwound
  };

  // Starts a thread that waits at its start gate; `body` runs once the
  // thread is resumed. `stack_bytes` 0 takes the default stack, otherwise at
  // least the system's minimum. Null when the thread cannot be made. An
  // exception that escapes the body ends the thread quietly; callers catch
  // and report their own.
  static std::shared_ptr<Thread> Create(std::function<void()> body, size_t stack_bytes = 0);

  // The Thread of the calling thread; null for threads the layer did not
  // start.
  static std::shared_ptr<Thread> Current();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Takes one off the suspend count (the first resume opens the start
  // gate). Returns the count before the call (0: nothing to resume, left at
  // 0), or -1 when the thread has ended or was terminated.
  int Resume();

  // Adds one to the suspend count: the thread parks at its next interruption
  // point, and a blocked interruptible wait wakes for it at once. Returns the
  // count before the call, or -1 when the thread has ended or was
  // terminated. Returns without waiting for the target to park.
  int Suspend();

  // Asks the thread to unwind with ThreadTerminated at its next interruption
  // point; wakes it when it is parked, blocked or not yet started. False
  // when it had already ended. Returns without waiting for the end.
  bool Terminate();

  State GetState() const;

  // Waits until the thread has ended: true, or false after `timeout_ms`.
  // An interruption point of the calling thread.
  bool WaitEnded(int64_t timeout_ms) const;

  // Waits until the thread is parked (suspended at an interruption point)
  // or has ended: true, or false after `timeout_ms`. For tests and callers
  // that must know a suspended thread has stopped. An interruption point of
  // the calling thread.
  bool WaitParked(int64_t timeout_ms) const;

 private:
  explicit Thread(std::function<void()> body);
  // Waits until `done` (called with the control mutex held) holds.
  bool WaitForState(int64_t timeout_ms, const std::function<bool()>& done) const;
  static void* Trampoline(void* arg);
  void Run();
  // Parks while suspended, throws when terminated; called by the thread.
  void Park();
  // True when the thread should act on a request at this moment.
  bool InterruptDue() const;
  // Wakes the thread wherever it waits; control_->mutex is held.
  void SignalLocked();
  void WakeBlockedWait();
  int WakeFd();

  friend void InterruptionPoint();
  friend int CurrentThreadWakeFd();
  friend bool WaitInterruptibly(const std::shared_ptr<WaitPoint>&, std::unique_lock<std::mutex>&,
                                int64_t, const std::function<bool()>&);

  std::function<void()> body_;

  std::weak_ptr<Thread> weak_self_;

  // Its mutex guards the suspend count, the terminate flag, the state and
  // the wake descriptor; its condition variable announces every change of
  // them, to the thread parked here and to threads waiting for a state.
  const std::shared_ptr<WaitPoint> control_ = std::make_shared<WaitPoint>();
  int suspend_count_ = 1;
  bool terminate_ = false;
  State state_ = State::kCreated;
  int wake_fd_ = -1;
  bool wake_fd_signalled_ = false;

  // Mirrors "suspend count > 0 or terminate" for the fast path of every
  // interruption point.
  std::atomic<bool> requested_{true};

  // The wait the thread is blocked in, if any, so that a request can wake it.
  std::mutex wait_mutex_;
  std::shared_ptr<WaitPoint> blocked_in_;
};

}  // namespace platform
