// A counting semaphore with an enforced maximum.
//
// Thread-safe: any thread may wait on it or release it. Waits measure their
// time-out on the monotonic clock, so changes of the wall clock neither
// shorten nor lengthen them. A wait is an interruption point of the thread
// layer: a thread that is suspended parks there, and a thread that is
// terminated unwinds from there (see platform/Thread.h).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Thread.h"

namespace platform {

// Time-out value that waits for ever.
inline constexpr int64_t kInfinite = -1;

class Semaphore {
 public:
  // Starts with `initial` units; `maximum` (at least 1) caps the count.
  Semaphore(int64_t initial, int64_t maximum);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Takes one unit, waiting up to `timeout_ms` milliseconds (kInfinite: no
  // limit, 0: just a try). True when a unit was taken, false on time-out.
  // A suspend or terminate request wakes a blocked waiter at once (see
  // WaitInterruptibly); a suspended waiter takes no unit while it is parked.
  bool Wait(int64_t timeout_ms = kInfinite);

  // Adds `count` units. Fails, changing nothing, when the count would pass
  // the maximum or `count` is not positive. On success `previous`, when
  // given, receives the count before the release. A waiter that takes a
  // unit may destroy the semaphore at once: the release is done with it.
  bool Release(int64_t count = 1, int64_t* previous = nullptr);

  // The current count, for tests and diagnostics only.
  int64_t Count() const;

 private:
  // Its mutex guards the count; its condition variable announces units.
  const std::shared_ptr<WaitPoint> point_ = std::make_shared<WaitPoint>();
  int64_t count_;
  const int64_t maximum_;
};

}  // namespace platform
