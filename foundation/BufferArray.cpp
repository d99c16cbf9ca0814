/*
 * Owns its ByteBuffer slots as one heap block plus a count. Copies build fresh slots through
 * CopyFrom, moves hand over the block and zero the source's fields, and both assignments call
 * Release first. The count is raised only once the block exists, so the index checks in Set and
 * Slot also cover an array whose allocation failed.
 */
#include "foundation/BufferArray.h"

#include <new>
#include <utility>

namespace {
// Slot returns a reference, so an out-of-range index needs an object that outlives the call.
const ByteBuffer kEmptySlot;
}  // namespace

BufferArray::BufferArray(uint32_t count) {
  if (count == 0) return;
  items_ = new (std::nothrow) ByteBuffer[count];
  if (items_) count_ = count;
}

BufferArray::BufferArray(const BufferArray& other) { CopyFrom(other); }

BufferArray::BufferArray(BufferArray&& other) noexcept
    : count_(std::exchange(other.count_, 0)), items_(std::exchange(other.items_, nullptr)) {}

BufferArray::~BufferArray() { Release(); }

BufferArray& BufferArray::operator=(const BufferArray& other) {
  if (this != &other) {
    Release();
    CopyFrom(other);
  }
  return *this;
}

BufferArray& BufferArray::operator=(BufferArray&& other) noexcept {
  if (this != &other) {
    Release();
    count_ = std::exchange(other.count_, 0);
    items_ = std::exchange(other.items_, nullptr);
  }
  return *this;
}

void BufferArray::Release() noexcept {
  delete[] items_;
  items_ = nullptr;
  count_ = 0;
}

// A slot whose copy fails stays shorter than its source; the rest are kept.
void BufferArray::CopyFrom(const BufferArray& other) {
  if (other.count_ == 0) return;
  items_ = new (std::nothrow) ByteBuffer[other.count_];
  if (!items_) return;
  count_ = other.count_;
  for (uint32_t i = 0; i < count_; ++i) items_[i] = other.items_[i];
}

int BufferArray::Set(uint32_t i, const ByteBuffer& value) {
  if (i >= count_) return 0;
  items_[i] = value;
  // Copy assignment reports no status, so the lengths are compared: a failed allocation leaves the
  // slot empty. Storing an empty value matches and gives 1.
  return items_[i].Length() == value.Length() ? 1 : 0;
}

int BufferArray::Set(uint32_t i, ByteBuffer&& value) {
  if (i >= count_) return 0;
  items_[i] = std::move(value);
  return 1;
}

ByteBuffer BufferArray::Get(uint32_t i) const { return Slot(i); }

const ByteBuffer& BufferArray::Slot(uint32_t i) const {
  return i < count_ ? items_[i] : kEmptySlot;
}
