/*
 * Polls a condition until a deadline on the steady clock, which changes to the wall clock do not
 * move.
 */
#include "platform/testing/WaitUntil.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {
constexpr int kPollMs = 5;
}  // namespace

bool WaitUntil(const std::function<bool()>& done, int64_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    // Checked after the condition, so even a timeout of 0 asks once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

}  // namespace platform
