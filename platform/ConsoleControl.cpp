/*
 * Blocks SIGINT and SIGQUIT in the registering thread and lets one detached thread collect them
 * and run the handlers. One mutex guards the handler list and the running flag. The first
 * registration starts the thread, which stays even when the list becomes empty.
 */
#include "platform/ConsoleControl.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

struct Watcher {
  std::mutex mutex;
  std::vector<ConsoleControlHandler> handlers;
  bool running = false;
};

Watcher& TheWatcher() {
  static Watcher* watcher = new Watcher;  // the watcher thread outlives every destructor
  return *watcher;
}

sigset_t ConsoleSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  return set;
}

[[noreturn]] void TakeDefaultAction(int signo) {
  signal(signo, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signo);
  raise(signo);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);  // the pending signal strikes here
  _Exit(128 + signo);  // only if the signal is ignored by the parent's choice
}

void Watch() {
  sigset_t set = ConsoleSignals();
  for (;;) {
    siginfo_t info;
    int signo = sigwaitinfo(&set, &info);
    if (signo < 0) continue;  // EINTR
    uint32_t event = signo == SIGINT ? kCtrlCEvent : kCtrlBreakEvent;
    std::vector<ConsoleControlHandler> handlers;
    {
      std::lock_guard<std::mutex> lock(TheWatcher().mutex);
      // Works on a copy so that handlers run without the mutex; one that calls
      // SetConsoleControlHandler would otherwise deadlock.
      handlers = TheWatcher().handlers;
    }
    bool handled = false;
    for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it)
      handled = (*it)(event);
    // An empty list ends here too, so the signals still take effect after the last handler is
    // removed.
    if (!handled) TakeDefaultAction(signo);
  }
}

}  // namespace

bool SetConsoleControlHandler(ConsoleControlHandler handler, bool add) {
  Watcher& w = TheWatcher();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (!add) {
    // A handler added twice is listed twice; this removes the older entry.
    auto it = std::find(w.handlers.begin(), w.handlers.end(), handler);
    if (it == w.handlers.end()) return false;
    w.handlers.erase(it);
    return true;
  }
  if (!handler) return false;
  if (!w.running) {
    sigset_t set = ConsoleSignals();
    // Must come before the thread starts: the watcher inherits this mask, and sigwaitinfo needs
    // the signals blocked.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    try {
      std::thread(Watch).detach();
    } catch (...) {
      return false;
    }
    w.running = true;
  }
  w.handlers.push_back(handler);
  return true;
}

}  // namespace platform
