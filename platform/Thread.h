// Interruption points of the thread layer.
//
// Suspending and terminating a thread is cooperative: the target parks, or
// unwinds with ThreadTerminated, at its next platform call. Every blocking
// platform call (waits, sockets, files, the registry, sleeps) calls
// InterruptionPoint() before it blocks, and a call that blocks on a
// descriptor also polls CurrentThreadWakeFd() so that a request wakes it.
#pragma once

#include <cstdint>

namespace platform {

// Unwinds a terminated thread. Code catches it only at the top of a thread;
// a catch-all that swallows it does not save the thread, since the next
// interruption point throws again.
struct ThreadTerminated {};

// Parks the calling thread while it is suspended; throws ThreadTerminated
// when it has been terminated. Does nothing for threads the layer did not
// start.
void InterruptionPoint();

// A descriptor that becomes readable when the calling thread is asked to
// suspend or terminate, for blocking calls to add to their poll sets; -1 for
// threads that the layer did not start.
int CurrentThreadWakeFd();

// Sleeps for `ms` milliseconds as an interruption point.
void Sleep(int64_t ms);

}  // namespace platform
