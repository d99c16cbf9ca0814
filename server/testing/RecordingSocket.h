// A Socket for tests that records the size of every send it makes and
// otherwise works as a real one. Thread-safe.
#pragma once

#include <mutex>
#include <vector>

#include "foundation/Socket.h"

class RecordingSocket : public Socket {
 public:
  size_t Send(const void* bytes, size_t n, int seconds) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      sends_.push_back(n);
    }
    return Socket::Send(bytes, n, seconds);
  }
  std::vector<size_t> Sends() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sends_;
  }

 private:
  std::mutex mutex_;
  std::vector<size_t> sends_;
};
