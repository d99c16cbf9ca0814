#include "platform/Semaphore.h"

namespace platform {

Semaphore::Semaphore(int64_t initial, int64_t maximum)
    : count_(initial < 0 ? 0 : initial), maximum_(maximum < 1 ? 1 : maximum) {
  if (count_ > maximum_) count_ = maximum_;
}

bool Semaphore::Wait(int64_t timeout_ms) {
  InterruptionPoint();
  std::unique_lock<std::mutex> lock(point_->mutex);
  if (!WaitInterruptibly(point_, lock, timeout_ms, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

bool Semaphore::Release(int64_t count, int64_t* previous) {
  // The notification goes out under the lock, so that a waiter that takes
  // the unit and then destroys the semaphore cannot do so while this call
  // still uses it. A woken waiter checks for a unit before it acts on a
  // suspend request or a time-out, so one notification is never lost to a
  // waiter that leaves.
  std::lock_guard<std::mutex> lock(point_->mutex);
  if (count <= 0 || count > maximum_ - count_) return false;
  if (previous) *previous = count_;
  count_ += count;
  if (count == 1) {
    point_->cv.notify_one();
  } else {
    point_->cv.notify_all();
  }
  return true;
}

int64_t Semaphore::Count() const {
  std::lock_guard<std::mutex> lock(point_->mutex);
  return count_;
}

}  // namespace platform
