// LockedQueue: a first-in first-out queue guarded by a lock of its own,
// through which threads hand work to one another.
//
// The queue holds a copy of each element (for a queue of pointers, the
// pointer; it owns nothing it points to). It never blocks a consumer: Pop on
// an empty queue returns 0 at once, and users wake their consumers by means
// of their own. The lock guards a few pointer moves and is never held while
// an element is copied, destroyed or discarded, nor across any wait, so
// taking it cannot block for long; it is a plain mutex, usable from
// destructors and clean-up.
//
// Discard is applied to every element that Clear (or the destructor) throws
// away; the default does nothing. AcceptQueue uses it to close and free the
// sockets it still holds.
//
// Nothing throws: an element that cannot be queued for want of memory is
// reported by 0. Thread-safe: every operation may be called from any thread.
// Not copyable.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "foundation/LinkedList.h"
#include "foundation/SlotRecord.h"
#include "foundation/String.h"

template <class T>
struct KeepDiscarded {
  void operator()(T&) const {}
};

template <class T, class Discard = KeepDiscarded<T>>
class LockedQueue {
 public:
  LockedQueue() = default;
  LockedQueue(const LockedQueue&) = delete;
  LockedQueue& operator=(const LockedQueue&) = delete;
  ~LockedQueue() { Clear(); }

  // Appends a copy of the element at the tail: 1, or 0 when memory runs out
  // (nothing queued).
  int Push(const T& element) { return Append(MakeNode(element)); }
  int Push(T&& element) { return Append(MakeNode(std::move(element))); }

  // Unlinks the head: `out` is assigned the queued element and the queued
  // copy freed: 1. 0 when the queue is empty. Never waits.
  int Pop(T& out) {
    Node* node;
    {
      std::lock_guard<std::mutex> lock(lock_);
      node = head_;
      if (!node) return 0;
      list_links::Unlink(head_, tail_, node);
      --count_;
    }
    out = std::move(node->element);
    delete node;
    return 1;
  }

  // Destroys every queued element, from the tail back to the head, after
  // Discard; the queue is empty with count 0. Returns 1.
  int Clear() {
    Node* tail;
    {
      std::lock_guard<std::mutex> lock(lock_);
      tail = tail_;
      head_ = tail_ = nullptr;
      count_ = 0;
    }
    while (tail) {
      Node* prev = tail->prev;
      Discard()(tail->element);
      delete tail;
      tail = prev;
    }
    return 1;
  }

  uint32_t Count() const {
    std::lock_guard<std::mutex> lock(lock_);
    return count_;
  }

 private:
  struct Node {
    T element;
    Node* prev;
    Node* next;
  };

  template <class U>
  static Node* MakeNode(U&& element) {
    try {
      return new (std::nothrow) Node{std::forward<U>(element), nullptr, nullptr};
    } catch (...) {
      return nullptr;  // an element type whose copy throws
    }
  }

  int Append(Node* node) {
    if (!node) return 0;
    std::lock_guard<std::mutex> lock(lock_);
    list_links::InsertBefore(head_, tail_, static_cast<Node*>(nullptr), node);
    ++count_;
    return 1;
  }

  mutable std::mutex lock_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  uint32_t count_ = 0;
};

// The lines waiting for the activity log's writer.
class LogLineQueue : public LockedQueue<String> {};

// Closes and frees the socket of an accepted connection that is thrown away.
// A template, so that this header needs only a declaration of the socket
// class; the code that clears or destroys an AcceptQueue includes the
// socket's own header.
template <class S>
struct CloseAcceptedSocket {
  void operator()(AcceptedSocket& accepted) const {
    S* socket = static_cast<S*>(accepted.GetPointer(AcceptedSocket::kSocket));
    if (!socket) return;
    socket->Close();
    delete socket;
  }
};

// Accepted connections on their way from the listeners to the dispatcher.
// Clear and the destructor close and free the sockets still queued.
class AcceptQueue : public LockedQueue<AcceptedSocket, CloseAcceptedSocket<Socket>> {};

// Pooled workers waiting at a service's FrontDesk for work (only the worker's
// thread id is set).
class IdleWorkerQueue : public LockedQueue<WorkerRecord> {};

// Posts that found no idle worker. The queue owns neither the records nor
// their argument words: clearing it frees only its nodes.
class PendingCommandQueue : public LockedQueue<CommandRecord*> {};
