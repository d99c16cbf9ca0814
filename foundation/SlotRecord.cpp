/*
 * Converts integers, pointers and texts to the bytes of a slot and back, and adds the checked text
 * write and the callback access of alarm entries. Setters encode a value and pass it to the
 * array's Set. Getters fetch a slot and decode it into zeroed storage, so that an empty or short
 * slot still gives a defined value.
 */
#include "foundation/SlotRecord.h"

#include <algorithm>
#include <cstring>

#include "foundation/LittleEndian.h"

namespace {

// Little-endian whatever the machine's order.
ByteBuffer EncodeLittleEndian(uint32_t value) {
  uint8_t bytes[4];
  StoreLittleEndian32(bytes, value);
  return ByteBuffer(bytes, sizeof bytes);
}

// A short slot gives the low-order bytes; the missing high bytes are 0.
uint32_t DecodeLittleEndian(const ByteBuffer& slot) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  // A slot holding the two bytes 2C 01 reads as 0x0000012C, which is 300.
  if (slot.Length() > 0) std::memcpy(bytes, slot.Data(), std::min<uint32_t>(slot.Length(), 4));
  return LoadLittleEndian32(bytes);
}

}  // namespace

ByteBuffer SlotRecord::EncodeInt(int32_t value) {
  return EncodeLittleEndian(static_cast<uint32_t>(value));
}

ByteBuffer SlotRecord::EncodeUInt(uint32_t value) { return EncodeLittleEndian(value); }

ByteBuffer SlotRecord::EncodePointer(const void* pointer) {
  return ByteBuffer(&pointer, sizeof pointer);
}

ByteBuffer SlotRecord::EncodeText(const String& text) {
  return ByteBuffer(text.Data(), text.Length());
}

int32_t SlotRecord::DecodeInt(const ByteBuffer& slot) {
  return static_cast<int32_t>(DecodeLittleEndian(slot));
}

uint32_t SlotRecord::DecodeUInt(const ByteBuffer& slot) { return DecodeLittleEndian(slot); }

// Like the integer read: the slot's first bytes, the missing ones 0.
void* SlotRecord::DecodePointer(const ByteBuffer& slot) {
  void* pointer = nullptr;
  if (slot.Length() > 0) {
    std::memcpy(&pointer, slot.Data(), std::min<size_t>(slot.Length(), sizeof pointer));
  }
  return pointer;
}

String SlotRecord::DecodeText(const ByteBuffer& slot) {
  return String(reinterpret_cast<const char*>(slot.Data()), slot.Length());
}

int SlotRecord::SetText(uint32_t slot, const String& text) {
  // This test must come first: a slot beyond the count reads as empty, so writing an empty text
  // there would pass the length comparison below as a success.
  if (slot >= Count()) return 0;
  Set(slot, EncodeText(text));
  // Success is judged by reading the slot back: a text of 5 bytes must leave 5 bytes there, an
  // empty one 0.
  return Slot(slot).Length() == text.Length() ? 1 : 0;
}

int AlarmEntry::SetCallback(AlarmCallback callback) {
  return SetPointer(kCallback, reinterpret_cast<void*>(callback));
}

AlarmCallback AlarmEntry::GetCallback() const {
  return reinterpret_cast<AlarmCallback>(GetPointer(kCallback));
}
