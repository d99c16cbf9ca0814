// Gate: a single-holder gate with waiting threads, entry with a time-out and
// a close that never reopens. The send and receive gates of every session
// connection and the lock of every account entry are gates.
//
// The gate does not record who holds it: Leave gives it up whoever calls.
// Waiting for the gate, and waiting in CloseAndWait, are interruption points
// of the thread layer (they wait on platform semaphores). Close and
// CloseAndWait wake the waiting threads and wait for them without spinning.
//
// Thread-safe: any thread may enter, leave or close. A thread must not call
// CloseAndWait (or destroy the gate) while it holds the gate; Close is the
// form for the holder. Not copyable.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/Semaphore.h"

class Gate {
 public:
  // Time-out that waits without limit.
  static constexpr int64_t kInfinite = platform::kInfinite;

  // Free, open, no waiters.
  Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  // CloseAndWait, uninterruptibly, so that no thread is left inside.
  ~Gate();

  // Waits until the gate is free and takes it: 1. 0 once the gate is
  // closed, also for a thread already waiting when it closes.
  int Enter();
  // The same, each wait for the gate bounded by `timeout_ms` milliseconds (a
  // waiter that wakes to find the gate taken again waits anew, with a fresh
  // time-out): 0 on time-out.
  int Enter(int64_t timeout_ms);
  // Takes the gate when it is free and open: 1; otherwise 0 at once.
  int TryEnter();
  // Gives the gate up: 1; 0 when it was not held.
  int Leave();
  // Closes the gate and sends every waiting thread away with 0, returning
  // once they have gone; does not wait for the holder. Returns 1.
  int Close();
  // Close, then waits until the holder, if any, has left. Returns 1. Also
  // waits on a gate that is already closed, so that a holder that closed
  // the gate itself is waited for too.
  int CloseAndWait();

  // The number of threads waiting to enter, for tests and diagnostics.
  int32_t Waiters() const;

 private:
  // Called under lock_ after a waiter counted itself out or the holder
  // left: passes a close on to the next waiter and lets closers re-check.
  void AfterChange();
  int CloseAndWaitFor(bool holder);

  mutable std::mutex lock_;      // over the fields below; never held across a wait
  platform::Semaphore wake_;     // waiters sleep here; one unit at a time
  platform::Semaphore settled_;  // closers sleep here until waiters and holder are gone
  int32_t waiters_ = 0;
  int32_t closers_ = 0;  // threads waiting on settled_
  bool busy_ = false;
  bool closed_ = false;
};
