/*
 * Keeps an owned heap block and its length in step. The copying constructors and copy assignment
 * go through Assign, sized construction and operator+ through Allocate, and moves take the block
 * and leave the source empty. Release resets both fields together, so a buffer without a block has
 * length 0.
 */
#include "foundation/ByteBuffer.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

ByteBuffer::ByteBuffer(uint32_t size) { Allocate(size); }

ByteBuffer::ByteBuffer(const void* data, uint32_t size) { Assign(data, size); }

ByteBuffer::ByteBuffer(std::string_view bytes) {
  // Lengths are 32-bit, so a longer text gives an empty buffer, not one cut to fit.
  if (bytes.size() < std::numeric_limits<uint32_t>::max()) {
    Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
}

ByteBuffer::ByteBuffer(const ByteBuffer& other) { Assign(other.data_, other.length_); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : length_(std::exchange(other.length_, 0)), data_(std::exchange(other.data_, nullptr)) {}

ByteBuffer::~ByteBuffer() { Release(); }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this != &other) Assign(other.data_, other.length_);
  return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    length_ = std::exchange(other.length_, 0);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

void ByteBuffer::Release() noexcept {
  delete[] data_;
  data_ = nullptr;
  length_ = 0;
}

int ByteBuffer::Allocate(uint32_t size) {
  if (size != 0 && size == length_) return 1;
  Release();
  if (size == 0) return 0;
  data_ = new (std::nothrow) uint8_t[size]();
  if (!data_) return 0;
  length_ = size;
  return 1;
}

int ByteBuffer::Assign(const void* data, uint32_t size) {
  if (size == 0 || !data) {
    Release();
    return 0;
  }
  if (size == length_) {
    // memmove: the source may be this buffer's own bytes.
    std::memmove(data_, data, size);
    return 1;
  }
  // The new block is filled before Release frees the old one, because `data` may point into it, as
  // when a 10-byte buffer is assigned 3 of its own bytes.
  uint8_t* block = new (std::nothrow) uint8_t[size];
  if (!block) {
    Release();
    return 0;
  }
  std::memcpy(block, data, size);
  Release();
  data_ = block;
  length_ = size;
  return 1;
}

ByteBuffer ByteBuffer::operator+(const ByteBuffer& other) const {
  ByteBuffer result;
  // Summed in 64 bits: 0xFFFFFFFF plus 1 would wrap to 0 in 32 bits, while here it exceeds the
  // limit and is refused.
  uint64_t size = uint64_t{length_} + other.length_;
  if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return result;
  if (!result.Allocate(static_cast<uint32_t>(size))) return result;
  if (length_) std::memcpy(result.data_, data_, length_);
  if (other.length_) std::memcpy(result.data_ + length_, other.data_, other.length_);
  return result;
}

bool ByteBuffer::Matches(const ByteBuffer& other) const {
  // Empty buffers hold a null pointer, which memcmp must not be given, so length 0 settles the
  // match first.
  return length_ == other.length_ &&
         (length_ == 0 || std::memcmp(data_, other.data_, length_) == 0);
}
