// Console control events of a console run: Ctrl+C and Ctrl+Break.
//
// On a terminal these arrive as SIGINT (Ctrl+C) and SIGQUIT (Ctrl+\, which
// stands in for Ctrl+Break). The layer takes them on a thread of its own with
// sigwaitinfo, never in a signal handler, so a console handler may do
// anything an ordinary thread may: print, release semaphores, take locks.
// Handlers are called on that thread, newest first, until one returns true;
// when none does, the signal takes its default action and ends the process.
//
// Thread contract: SetConsoleControlHandler may be called from any thread,
// but the first call must come before the program starts other threads:
// it blocks both signals in the calling thread, and only threads created
// afterwards inherit that, so that no thread takes the signal's default
// action behind the watcher's back.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kCtrlCEvent = 0;
inline constexpr uint32_t kCtrlBreakEvent = 1;

using ConsoleControlHandler = bool (*)(uint32_t event);

// Adds (`add` true) or removes a handler. False when the watcher thread
// cannot be started or a handler to remove is not installed.
bool SetConsoleControlHandler(ConsoleControlHandler handler, bool add);

}  // namespace platform
