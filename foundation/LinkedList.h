// LinkedList: a doubly linked list of item pointers with a count.
//
// The list owns its nodes, never the items: destroying the list or removing
// a node leaves the item alone. It serves as the item list of TaggedRecord,
// the buckets and row list of IndexedTable, the listener list of
// ListenerList and the thread tables of ThreadLib.
//
// Nothing throws: a node that cannot be allocated is reported by 0.
//
// Thread contract: no lock of its own; the owner guards it. Not copyable
// (the copy would share the items without owning them); movable.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

// Link steps shared by the doubly linked lists of the foundation (any node
// type with `prev` and `next`, kept between a head and a tail pointer).
namespace list_links {

// Links `node` in just before `at`, or at the tail when `at` is null.
template <class N>
void InsertBefore(N*& head, N*& tail, N* at, N* node) {
  node->next = at;
  node->prev = at ? at->prev : tail;
  if (node->prev) {
    node->prev->next = node;
  } else {
    head = node;
  }
  if (at) {
    at->prev = node;
  } else {
    tail = node;
  }
}

// Unlinks `node`, which must be in the list; it is not freed.
template <class N>
void Unlink(N*& head, N*& tail, N* node) {
  if (node->prev) {
    node->prev->next = node->next;
  } else {
    head = node->next;
  }
  if (node->next) {
    node->next->prev = node->prev;
  } else {
    tail = node->prev;
  }
}

}  // namespace list_links

template <class T = void>
class LinkedList {
 public:
  struct Node {
    T* item;
    Node* prev;
    Node* next;
  };

  // Walks the items from head to tail, for range-for.
  class Iterator {
   public:
    explicit Iterator(Node* node) : node_(node) {}
    T* operator*() const { return node_->item; }
    Iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }

   private:
    Node* node_;
  };

  LinkedList() = default;
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;
  LinkedList(LinkedList&& other) noexcept
      : head_(std::exchange(other.head_, nullptr)),
        tail_(std::exchange(other.tail_, nullptr)),
        count_(std::exchange(other.count_, 0)) {}
  LinkedList& operator=(LinkedList&& other) noexcept {
    if (this != &other) {
      Clear();
      head_ = std::exchange(other.head_, nullptr);
      tail_ = std::exchange(other.tail_, nullptr);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  // Frees every node, from the tail back to the head.
  ~LinkedList() { Clear(); }

  // Appends a node at the tail: 1, or 0 when memory runs out.
  int PushBack(T* item) {
    Node* node = new (std::nothrow) Node{item, nullptr, nullptr};
    if (!node) return 0;
    list_links::InsertBefore(head_, tail_, static_cast<Node*>(nullptr), node);
    ++count_;
    return 1;
  }

  // Unlinks and frees the head node and returns its item; null when empty.
  T* PopFront() { return head_ ? Unlink(head_) : nullptr; }
  // Unlinks and frees the tail node and returns its item; null when empty.
  T* PopBack() { return tail_ ? Unlink(tail_) : nullptr; }

  // Unlinks and frees a node of this list: 1; 0 for a null node.
  int RemoveNode(Node* node) {
    if (!node) return 0;
    Unlink(node);
    return 1;
  }
  // Unlinks the first node holding `item`: 1, or 0 when there is none.
  int Remove(const T* item) { return RemoveNode(Find(item)); }

  // The first node holding `item`, or null.
  Node* Find(const T* item) const {
    for (Node* n = head_; n; n = n->next) {
      if (n->item == item) return n;
    }
    return nullptr;
  }

  // The following node; null for the tail or a null node.
  Node* Next(const Node* node) const { return node ? node->next : nullptr; }
  Node* Head() const { return head_; }
  Node* Tail() const { return tail_; }
  uint32_t Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // Frees every node (never the items), from the tail back to the head.
  void Clear() {
    while (tail_) Unlink(tail_);
  }

  Iterator begin() const { return Iterator(head_); }
  Iterator end() const { return Iterator(nullptr); }

 private:
  T* Unlink(Node* node) {
    list_links::Unlink(head_, tail_, node);
    T* item = node->item;
    delete node;
    --count_;
    return item;
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  uint32_t count_ = 0;
};
