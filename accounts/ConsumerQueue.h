// ConsumerQueue: a first-in first-out queue of copies that one consumer
// thread drains, waiting while it is empty, until the queue is closed and
// empty. The carrier of UpdateQueue and BroadcastQueue.
//
// The items signal (count 0, maximum 1) is a wake-up, not a count: a consumer
// may wake and find nothing, and then waits again. Items queued before the
// close are still delivered; so are items queued after it while the consumer
// still drains.
//
// Thread contract: any thread may push and close; one thread pops. One lock
// guards the list; no operation holds it while it waits for items. Not
// copyable.
#pragma once

#include <cstdint>
#include <new>

#include "foundation/LinkedList.h"
#include "foundation/Semaphore.h"

template <class T>
class ConsumerQueue {
 public:
  enum class Wake {
    kEveryItem,  // every push and every close release the signal
    kWhenEmpty,  // only a push onto an empty queue, or a close of one
  };

  explicit ConsumerQueue(Wake wake) : wake_(wake) { lock_.Release(); }
  ConsumerQueue(const ConsumerQueue&) = delete;
  ConsumerQueue& operator=(const ConsumerQueue&) = delete;
  // Frees what is still queued.
  ~ConsumerQueue() {
    while (T* item = items_.PopFront()) delete item;
  }

  // Queues a copy of `item`: 1, or 0 when the copy cannot be made.
  int Push(const T& item) {
    T* copy = new (std::nothrow) T(item);
    if (!copy) return 0;
    lock_.Wait();
    const bool was_empty = count_ == 0;
    if (!items_.PushBack(copy)) {
      lock_.Release();
      delete copy;
      return 0;
    }
    ++count_;
    if (wake_ == Wake::kEveryItem || was_empty) signal_.Release();
    lock_.Release();
    return 1;
  }

  // Marks the queue closed and wakes the consumer so that it drains the
  // rest and ends. Returns 1.
  int Close() {
    lock_.Wait();
    closed_ = true;
    if (wake_ == Wake::kEveryItem || count_ == 0) signal_.Release();
    lock_.Release();
    return 1;
  }

  // The oldest item into `out`: 1. Waits while the queue is empty and open;
  // 0 once it is closed and empty.
  int Pop(T& out) {
    for (;;) {
      lock_.Wait();
      if (T* item = items_.PopFront()) {
        --count_;
        out = *item;
        delete item;
        lock_.Release();
        return 1;
      }
      if (closed_) {
        lock_.Release();
        return 0;
      }
      lock_.Release();
      signal_.Wait();
    }
  }

  uint32_t Count() {
    lock_.Wait();
    const uint32_t count = count_;
    lock_.Release();
    return count;
  }

 private:
  const Wake wake_;
  Semaphore lock_;
  Semaphore signal_{0, 1};
  LinkedList<T> items_;
  uint32_t count_ = 0;
  bool closed_ = false;
};
