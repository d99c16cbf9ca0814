// Semaphore: the counting semaphore every lock and event of the system is
// built from, over the platform's semaphore.
//
// Created with the default counts (0 of 1) it is taken from the start; its
// owner releases it once, after which it serves as a mutex (Wait = lock,
// Release = unlock). The same object serves as an event: one thread waits,
// another releases. Not recursive: a thread that holds it as a mutex must not
// wait on it again.
//
// Every wait is an interruption point of the thread layer: a suspended thread
// parks there, a terminated one unwinds from there.
//
// Thread-safe: any thread may wait on it or release it. Not copyable.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Semaphore.h"

class Semaphore {
 public:
  // Time-out that waits without limit.
  static constexpr int64_t kInfinite = platform::kInfinite;

  // Count 0, maximum 1: taken.
  Semaphore();
  // The given counts. Counts a platform semaphore cannot have (a maximum
  // below 1, an initial count below 0 or above the maximum) make an invalid
  // semaphore, on which every wait and release fails.
  Semaphore(int32_t initial, int32_t maximum);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  bool IsValid() const { return handle_.has_value(); }

  // Waits without limit: 1 when the semaphore was obtained, else 0.
  int Wait();
  // Waits at most `timeout_ms` milliseconds (kInfinite: no limit; 0: only a
  // try): 1 when obtained, 0 on time-out or error.
  int Wait(int64_t timeout_ms);
  // Raises the count by 1: 1, or 0 when the count is already at the maximum.
  int Release();

 private:
  std::optional<platform::Semaphore> handle_;
};

// Holds a Semaphore used as a mutex for one scope, and gives it back also
// when the holder unwinds (a terminated thread leaves no lock taken). A hold
// whose wait failed holds nothing: see held().
class SemaphoreHold {
 public:
  explicit SemaphoreHold(Semaphore& s) : s_(s), held_(s.Wait() == 1) {}
  ~SemaphoreHold() {
    if (held_) s_.Release();
  }
  SemaphoreHold(const SemaphoreHold&) = delete;
  SemaphoreHold& operator=(const SemaphoreHold&) = delete;
  bool held() const { return held_; }

 private:
  Semaphore& s_;
  bool held_;
};
