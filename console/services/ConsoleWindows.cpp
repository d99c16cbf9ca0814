#include "console/services/ConsoleWindows.h"

#include "foundation/Semaphore.h"

void ConsoleWindows::WaitFor(const std::function<bool()>& done) { PollUntil(done); }

void ConsoleWindows::PollUntil(const std::function<bool()>& done) {
  // A semaphore nobody releases: each wait is a pause that a terminated
  // thread can unwind from.
  Semaphore pause;
  while (!done()) pause.Wait(5);
}
