// ByteBuffer: an owned block of bytes, the unit every layer passes along
// (receive and send buffers, cipher input and output, tagged-record values,
// the key columns of indexed tables).
//
// A value: construction and assignment copy, the destructor frees. There is
// no block when the length is 0, and the length is 0 whenever there is no
// block. Nothing throws: a failed allocation leaves the buffer empty and the
// operation reports it.
//
// Thread contract: a buffer belongs to one thread at a time; const members
// may be used from several threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

class ByteBuffer {
 public:
  // Empty.
  ByteBuffer() noexcept = default;
  // `size` bytes, all 0; empty when `size` is 0 or memory runs out.
  explicit ByteBuffer(uint32_t size);
  // A copy of `size` bytes; empty when `size` is 0 or memory runs out.
  ByteBuffer(const void* data, uint32_t size);
  // A copy of the bytes of a text (for values built from literals).
  explicit ByteBuffer(std::string_view bytes);
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer(ByteBuffer&& other) noexcept;
  ~ByteBuffer();

  // Deep copy; assigning a buffer to itself changes nothing. When memory
  // runs out the buffer is left empty.
  ByteBuffer& operator=(const ByteBuffer& other);
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;

  // The bytes; null when empty.
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  uint32_t Length() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  std::span<const uint8_t> Bytes() const { return {data_, length_}; }
  std::string_view View() const { return {reinterpret_cast<const char*>(data_), length_}; }

  // With `size` equal to the current length nothing changes (the content is
  // kept) and 1 is returned. Otherwise the buffer becomes `size` zero bytes:
  // 1. `size` 0 or no memory leaves the buffer empty: 0.
  int Allocate(uint32_t size);
  // The buffer becomes a copy of `size` bytes, reusing the block when the
  // length is unchanged: 1. `size` 0 or no memory leaves it empty: 0.
  int Assign(const void* data, uint32_t size);

  // A new buffer: these bytes followed by the other's; empty when both are
  // empty or memory runs out.
  ByteBuffer operator+(const ByteBuffer& other) const;

  // The key test of IndexedTable: the same length and the same bytes. Two
  // empty buffers match.
  bool Matches(const ByteBuffer& other) const;
  bool operator==(const ByteBuffer& other) const { return Matches(other); }

 private:
  void Release() noexcept;

  uint32_t length_ = 0;
  uint8_t* data_ = nullptr;
};
