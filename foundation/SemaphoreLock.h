// SemaphoreLock: holds a Semaphore used as a mutex for one scope.
//
// The lock is taken by the constructor (waiting without limit) and given
// back by the destructor, also when the scope is left by an exception (a
// terminated thread unwinds through it). One thread at a time; not copyable.
#pragma once

#include "foundation/Semaphore.h"

class SemaphoreLock {
 public:
  explicit SemaphoreLock(Semaphore& lock) : lock_(lock) { lock_.Wait(); }
  ~SemaphoreLock() { lock_.Release(); }
  SemaphoreLock(const SemaphoreLock&) = delete;
  SemaphoreLock& operator=(const SemaphoreLock&) = delete;

 private:
  Semaphore& lock_;
};
