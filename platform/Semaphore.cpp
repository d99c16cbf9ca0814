#include "platform/Semaphore.h"

#include <chrono>

namespace platform {

Semaphore::Semaphore(int64_t initial, int64_t maximum)
    : count_(initial < 0 ? 0 : initial), maximum_(maximum < 1 ? 1 : maximum) {
  if (count_ > maximum_) count_ = maximum_;
}

bool Semaphore::Wait(int64_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeout_ms < 0) {
    available_.wait(lock, [this] { return count_ > 0; });
  } else if (!available_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [this] { return count_ > 0; })) {
    return false;
  }
  --count_;
  return true;
}

bool Semaphore::Release(int64_t count, int64_t* previous) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count <= 0 || count > maximum_ - count_) return false;
    if (previous) *previous = count_;
    count_ += count;
  }
  if (count == 1) {
    available_.notify_one();
  } else {
    available_.notify_all();
  }
  return true;
}

int64_t Semaphore::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

}  // namespace platform
