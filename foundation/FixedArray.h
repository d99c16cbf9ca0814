// FixedArray: an array whose size is fixed once, by Allocate, and whose
// out-of-range index yields an empty member instead of failing.
//
// The base of StringArray and TaggedRecordArray. The array owns its items;
// it is moved, never copied (a copy could fail half-way, and the owners hand
// arrays on, they do not duplicate them).
//
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

template <class T>
class FixedArray {
 public:
  FixedArray() = default;
  FixedArray(const FixedArray&) = delete;
  FixedArray& operator=(const FixedArray&) = delete;
  FixedArray(FixedArray&& other) noexcept
      : count_(std::exchange(other.count_, 0)), items_(std::exchange(other.items_, nullptr)) {}
  FixedArray& operator=(FixedArray&& other) noexcept {
    if (this != &other) {
      delete[] items_;
      count_ = std::exchange(other.count_, 0);
      items_ = std::exchange(other.items_, nullptr);
    }
    return *this;
  }
  ~FixedArray() { delete[] items_; }

  // Creates `n` empty items: 1. 0 with nothing changed when `n` is 0 or the
  // array is already allocated; 0 with count 0 when memory runs out.
  int Allocate(uint32_t n) {
    if (n == 0 || items_) return 0;
    items_ = new (std::nothrow) T[n];
    if (!items_) return 0;
    count_ = n;
    return 1;
  }

  // Item `i`, or the empty member when `i` is not below the count. The
  // empty member is emptied again each time it is handed out, so a write
  // through an out-of-range index is lost rather than seen later.
  T& At(uint32_t i) {
    if (i < count_) return items_[i];
    empty_ = T();
    return empty_;
  }
  const T& At(uint32_t i) const { return i < count_ ? items_[i] : kEmpty; }

  uint32_t Count() const { return count_; }
  bool IsAllocated() const { return items_ != nullptr; }

  T* begin() { return items_; }
  T* end() { return items_ + count_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + count_; }

 private:
  static inline const T kEmpty{};
  uint32_t count_ = 0;
  T* items_ = nullptr;
  T empty_;
};
