// Listener and ListenerList: the observer pair through which services learn
// of directory changes, finished jobs and dropped connections.
//
// A ListenerList holds listener pointers in the order added (it owns none of
// them) and notifies them in turn, under its lock, on the notifying thread.
// A listener's OnUpdate must therefore be short (hand long work to another
// thread) and must not add or remove listeners of the same list.
//
// Thread-safe: Add, Remove and NotifyAll may be called from any thread.
// Waiting for the list's lock is an interruption point of the thread layer.
// Not copyable.
#pragma once

#include <cstdint>

#include "foundation/LinkedList.h"
#include "foundation/Semaphore.h"

class ListenerList;

class Listener {
 public:
  // For listeners that handle one event at a time and call it from their
  // own OnUpdate; ListenerList never calls it. The default returns 1.
  virtual int OnEvent(void* argument);
  // Called by ListenerList::NotifyAll with the notifying list and its
  // argument. The default does nothing and returns 1.
  virtual int OnUpdate(ListenerList* list, void* argument);

 protected:
  Listener() = default;
  Listener(const Listener&) = default;
  Listener& operator=(const Listener&) = default;
  // Listeners are destroyed through their own class, never through this one;
  // virtual so that no listener's own destructor is left non-virtual.
  virtual ~Listener() = default;
};

class ListenerList {
 public:
  // Empty, lock free.
  ListenerList();
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;
  // Frees the entries, not the listeners. No thread may be using the list.
  virtual ~ListenerList();

  // Appends the listener (no test for duplicates): 1, or 0 when memory runs
  // out.
  int Add(Listener* listener);
  // Unlinks the first entry holding the listener: 1, or 0 when it is not in
  // the list.
  int Remove(Listener* listener);
  // Calls OnUpdate(this, argument) on each listener, first added first.
  // A listener that throws is passed over and the walk goes on, so one
  // faulty listener cannot keep the others from hearing of the event; the
  // exception does not escape and the lock is released. Returns 1 (0 only
  // when the lock could not be taken). A thread being terminated stops the
  // walk and goes on unwinding.
  int NotifyAll(void* argument);

  uint32_t Count() const;

 private:
  mutable Semaphore lock_;
  LinkedList<Listener> listeners_;
};
