/*
 * Passes waits and releases to an optional platform semaphore, left empty for impossible counts.
 */
#include "foundation/Semaphore.h"

Semaphore::Semaphore() : Semaphore(0, 1) {}

Semaphore::Semaphore(int32_t initial, int32_t maximum) {
  if (maximum >= 1 && initial >= 0 && initial <= maximum) handle_.emplace(initial, maximum);
}

int Semaphore::Wait() { return Wait(kInfinite); }

int Semaphore::Wait(int64_t timeout_ms) {
  if (!handle_) return 0;
  // Every negative time-out, not just kInfinite, waits without limit.
  return handle_->Wait(timeout_ms < 0 ? kInfinite : timeout_ms) ? 1 : 0;
}

int Semaphore::Release() { return handle_ && handle_->Release() ? 1 : 0; }
