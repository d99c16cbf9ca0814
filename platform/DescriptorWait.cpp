#include "platform/DescriptorWait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/Thread.h"

namespace platform {

int WaitForDescriptor(int fd, short events, int64_t timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = timeout_ms < 0
                                         ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool watch_wake = true;
  for (;;) {
    InterruptionPoint();
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }
    pollfd fds[2] = {{fd, events, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    const int wake = watch_wake ? CurrentThreadWakeFd() : -1;
    if (wake >= 0) {
      fds[1].fd = wake;
      count = 2;
    }
    const int ready = poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (fds[0].revents != 0) return fds[0].revents;
    if (timeout_ms >= 0 && Clock::now() >= deadline) return 0;
    if (count == 2 && fds[1].revents != 0) {
      InterruptionPoint();
      // A request that cannot be acted on now (inside an uninterruptible
      // stretch, or while unwinding) keeps the wake descriptor readable; it
      // waits for the next interruption point instead of turning this wait
      // into a spin. So does a broken wake descriptor.
      pollfd again = {wake, POLLIN, 0};
      if (poll(&again, 1, 0) != 0) watch_wake = false;
    }
  }
}

}  // namespace platform
