#include "foundation/Gate.h"

#include <limits>

#include "platform/Thread.h"

namespace {
// Enough units for every closer that can be waiting at once.
constexpr int64_t kMaxClosers = std::numeric_limits<int32_t>::max();
}  // namespace

Gate::Gate() : wake_(0, 1), settled_(0, kMaxClosers) {}

Gate::~Gate() {
  platform::UninterruptibleScope scope;
  CloseAndWait();
}

int Gate::Enter() { return Enter(kInfinite); }

int Gate::Enter(int64_t timeout_ms) {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    if (closed_) return 0;
    if (!busy_) {
      busy_ = true;
      return 1;
    }
    ++waiters_;
    lock.unlock();
    bool woken;
    try {
      woken = wake_.Wait(timeout_ms);
    } catch (...) {
      // Terminated while waiting: count out, so a close does not wait for us.
      lock.lock();
      --waiters_;
      AfterChange();
      throw;
    }
    lock.lock();
    --waiters_;
    if (closed_ || !woken) {
      AfterChange();
      return 0;
    }
  }
}

int Gate::TryEnter() {
  std::lock_guard<std::mutex> lock(lock_);
  if (closed_ || busy_) return 0;
  busy_ = true;
  return 1;
}

int Gate::Leave() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!busy_) return 0;
  busy_ = false;
  // The wake unit may already be pending; one is enough, since every woken
  // waiter re-checks the gate.
  if (waiters_ > 0) wake_.Release();
  AfterChange();
  return 1;
}

void Gate::AfterChange() {
  if (!closed_) return;
  // A close releases one wake unit; each waiter that leaves hands it on, so
  // all of them go without the closer spinning.
  if (waiters_ > 0) wake_.Release();
  if (closers_ > 0) {
    settled_.Release(closers_);
    closers_ = 0;
  }
}

int Gate::Close() { return CloseAndWaitFor(false); }

int Gate::CloseAndWait() { return CloseAndWaitFor(true); }

int Gate::CloseAndWaitFor(bool holder) {
  std::unique_lock<std::mutex> lock(lock_);
  if (!closed_) {
    closed_ = true;
    if (waiters_ > 0) wake_.Release();
  } else if (!holder) {
    return 1;
  }
  while (waiters_ > 0 || (holder && busy_)) {
    ++closers_;
    lock.unlock();
    // Should this wait unwind, the unit later released for it is harmless:
    // every closer re-checks.
    settled_.Wait();
    lock.lock();
  }
  return 1;
}

int32_t Gate::Waiters() const {
  std::lock_guard<std::mutex> lock(lock_);
  return waiters_;
}
