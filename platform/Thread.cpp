// Placeholder until the thread layer lands: threads not started by the layer
// are never suspended or terminated.
#include "platform/Thread.h"

#include <chrono>
#include <thread>

namespace platform {

void InterruptionPoint() {}

int CurrentThreadWakeFd() { return -1; }

void Sleep(int64_t ms) {
  InterruptionPoint();
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  InterruptionPoint();
}

}  // namespace platform
