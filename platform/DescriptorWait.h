// The one wait on a descriptor that every blocking call of the platform's
// network code goes through.
//
// Thread-safe (it keeps no state). The wait is an interruption point of the
// thread layer (platform/Thread.h): it calls InterruptionPoint() before it
// blocks and whenever the calling thread's wake descriptor fires, so a
// suspended thread parks and a terminated one unwinds from inside it.
#pragma once

#include <cstdint>

namespace platform {

// Waits until `fd` reports one of the poll() `events` (or an error or
// hang-up), at most `timeout_ms` milliseconds on the monotonic clock
// (negative: no limit, 0: just a look). Returns the poll() revents of `fd`
// (non-zero) when it is ready, 0 on time-out, or -errno when poll() fails.
int WaitForDescriptor(int fd, short events, int64_t timeout_ms);

}  // namespace platform
