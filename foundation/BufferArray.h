// BufferArray: a fixed-size array of ByteBuffer slots; the row type of
// IndexedTable and the base of every SlotRecord.
//
// A value: copying copies every slot, the destructor frees them. Nothing
// throws: a failed allocation leaves the array with count 0, or a slot
// shorter than its source, and the operation reports it.
//
// Thread contract: an array belongs to one thread at a time; const members
// may be used from several threads at once.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"

class BufferArray {
 public:
  // `count` empty slots; count 0 when `count` is 0 or memory runs out.
  explicit BufferArray(uint32_t count = 0);
  BufferArray(const BufferArray& other);
  BufferArray(BufferArray&& other) noexcept;
  virtual ~BufferArray();

  // Frees the old slots, then takes the other's count and a copy of each
  // slot; assigning an array to itself changes nothing.
  BufferArray& operator=(const BufferArray& other);
  BufferArray& operator=(BufferArray&& other) noexcept;

  // Slot `i` becomes a copy of `value`: 1. 0 when `i` is not below the
  // count, or when the copy could not be made (the slot's length then
  // differs from the source's).
  int Set(uint32_t i, const ByteBuffer& value);
  int Set(uint32_t i, ByteBuffer&& value);
  // A copy of slot `i`; an empty buffer when `i` is not below the count.
  ByteBuffer Get(uint32_t i) const;
  // Slot `i` itself, without a copy; an empty buffer when `i` is not below
  // the count. Valid until the slot is set again or the array changes.
  const ByteBuffer& Slot(uint32_t i) const;
  uint32_t Count() const { return count_; }

 private:
  void CopyFrom(const BufferArray& other);
  void Release() noexcept;

  uint32_t count_ = 0;
  ByteBuffer* items_ = nullptr;
};
