/*
 * Keeps listener pointers behind one semaphore and calls OnUpdate on them in turn, holding that
 * semaphore for the whole walk.
 */
#include "foundation/Listener.h"

#include "platform/Thread.h"

int Listener::OnEvent(void*) { return 1; }

int Listener::OnUpdate(ListenerList*, void*) { return 1; }

// Gives the semaphore its first release, so that the first hold on the list can succeed.
ListenerList::ListenerList() { lock_.Release(); }

ListenerList::~ListenerList() = default;

int ListenerList::Add(Listener* listener) {
  SemaphoreHold hold(lock_);
  if (!hold.held()) return 0;
  return listeners_.PushBack(listener);
}

int ListenerList::Remove(Listener* listener) {
  SemaphoreHold hold(lock_);
  if (!hold.held()) return 0;
  return listeners_.Remove(listener);
}

int ListenerList::NotifyAll(void* argument) {
  SemaphoreHold hold(lock_);
  if (!hold.held()) return 0;
  for (Listener* listener : listeners_) {
    if (!listener) continue;
    try {
      listener->OnUpdate(this, argument);
    } catch (const platform::ThreadTerminated&) {
      // Must come before the catch-all, which would otherwise swallow the termination and let the
      // thread go on.
      throw;
    } catch (...) {
      // A faulty listener is passed over; the others still hear of it.
    }
  }
  return 1;
}

uint32_t ListenerList::Count() const {
  SemaphoreHold hold(lock_);
  return listeners_.Count();
}
