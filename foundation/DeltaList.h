// DeltaList: a timer list in due-time order whose nodes hold their delay
// relative to the node before (the head's relative to now).
//
// The due time of a node is the sum of the delays from the head to it. The
// unit is the owner's (minutes for the alarms, seconds for session
// connections). A head whose delay is 0 is due: the owner takes it with
// PopFront (the next node's delay is already relative to it). The list owns
// its nodes, never the items. All arithmetic is unsigned 32-bit.
//
// Nothing throws: a node that cannot be allocated is reported by 0.
//
// Thread contract: no lock of its own; the owner guards it. Not copyable.
#pragma once

#include <cstdint>
#include <new>

#include "foundation/LinkedList.h"

template <class T = void>
struct DeltaNode {
  T* item;
  uint32_t delay;  // from the previous node's due time (the head: from now)
  DeltaNode* prev;
  DeltaNode* next;
};

template <class T = void>
class DeltaList {
 public:
  using Node = DeltaNode<T>;

  DeltaList() = default;
  DeltaList(const DeltaList&) = delete;
  DeltaList& operator=(const DeltaList&) = delete;
  // Frees every node (not the items), from the tail back to the head.
  ~DeltaList() {
    while (tail_) {
      Node* prev = tail_->prev;
      delete tail_;
      tail_ = prev;
    }
  }

  // Inserts the item due `delay` units from now, before any node due at the
  // same time: 1, or 0 when memory runs out (the list unchanged).
  int Insert(T* item, uint32_t delay) {
    Node* node = new (std::nothrow) Node{item, delay, nullptr, nullptr};
    if (!node) return 0;
    Node* at = head_;
    while (at && at->delay < node->delay) {
      node->delay -= at->delay;
      at = at->next;
    }
    if (at) at->delay -= node->delay;
    list_links::InsertBefore(head_, tail_, at, node);
    ++count_;
    return 1;
  }

  // Removes the first node holding the item, its delay handed on to its
  // successor so that the others keep their due times: 1. 0 when the item
  // is null or not listed.
  int Remove(const T* item) {
    if (!item) return 0;
    for (Node* n = head_; n; n = n->next) {
      if (n->item != item) continue;
      if (n->next) n->next->delay += n->delay;
      Unlink(n);
      return 1;
    }
    return 0;
  }

  // Takes `elapsed` off the head's delay, never below 0, and returns what was
  // taken off; 0 for an empty list. Only the head changes.
  uint32_t Advance(uint32_t elapsed) {
    if (!head_) return 0;
    if (head_->delay < elapsed) {
      uint32_t taken = head_->delay;
      head_->delay = 0;
      return taken;
    }
    head_->delay -= elapsed;
    return elapsed;
  }

  // Unlinks the head and returns its item; null when empty. The next node's
  // delay is not changed: it is already relative to the head's due time.
  T* PopFront() {
    if (!head_) return nullptr;
    T* item = head_->item;
    Unlink(head_);
    return item;
  }

  Node* Head() const { return head_; }
  Node* Tail() const { return tail_; }
  Node* Next(const Node* node) const { return node ? node->next : nullptr; }
  uint32_t Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  // True when the head is due (its delay is 0).
  bool HeadDue() const { return head_ && head_->delay == 0; }

 private:
  void Unlink(Node* n) {
    list_links::Unlink(head_, tail_, n);
    delete n;
    --count_;
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  uint32_t count_ = 0;
};
