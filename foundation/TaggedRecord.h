// TaggedRecord: an ordered list of named values with a fixed byte form. It is
// the body of the protocols' requests, replies and pushes, the stored form of
// an account entry and of the account database's header, the settings and
// server-information records and the header of the note files.
//
// Serialised form (wire and file format), items laid end to end with no
// count, header, padding or terminator; an empty record is 0 bytes:
//
//   offset  size  field
//   0       4     N, length of the name, u32 little-endian
//   4       N     the name's bytes, no terminator
//   4+N     4     V, length of the value, u32 little-endian
//   8+N     V     the value's bytes
//
// An item takes 8 + N + V bytes; N and V may be 0. Values by convention:
// an integer is V = 4, little-endian (signed 32-bit unless said otherwise); a
// text is its bytes without terminator; a nested record is its serialised
// form. SetInt("X", 1) on an empty record gives the 13 bytes
// 01 00 00 00 'X' 04 00 00 00 01 00 00 00.
//
// Names are compared ignoring the case of ASCII letters, in the duplicate
// test of Add and in every lookup. A parsed record keeps duplicate names as
// they came; lookups find the first.
//
// A record keeps its serialised form cached: a parsed record costs one block
// for all its bytes, its items are views into that block, and the form is
// handed out without copying while the record is unchanged.
//
// A value: copying copies the serialised form. Nothing throws: failures and
// memory exhaustion are reported by 0 with the record unchanged.
//
// Thread contract: one thread at a time, const members included (reading the
// form may rebuild the cache); records travel between threads as copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ByteBuffer.h"
#include "foundation/FixedArray.h"
#include "foundation/LinkedList.h"
#include "foundation/String.h"

// The name of an item as callers give it: a NUL-terminated text (null counts
// as the empty name), a String or a view.
class TagName {
 public:
  TagName(const char* name) : name_(name ? name : "") {}  // NOLINT: implicit
  TagName(const String& name) : name_(name.View()) {}     // NOLINT: implicit
  TagName(std::string_view name) : name_(name) {}         // NOLINT: implicit
  TagName(const std::string& name) : name_(name) {}       // NOLINT: implicit
  std::string_view View() const { return name_; }

 private:
  std::string_view name_;
};

// One item of a record: a view of its serialised bytes.
class TaggedItem {
 public:
  TaggedItem(const TaggedItem&) = delete;
  TaggedItem& operator=(const TaggedItem&) = delete;
  ~TaggedItem();

  // The start of the item's bytes (its name-length word).
  const uint8_t* Bytes() const { return bytes_; }
  // 8 + N + V.
  uint32_t Length() const { return 8 + name_length_ + value_length_; }
  std::string_view Name() const {
    return {reinterpret_cast<const char*>(bytes_ + 4), name_length_};
  }
  uint32_t NameLength() const { return name_length_; }
  const uint8_t* Value() const { return bytes_ + 8 + name_length_; }
  uint32_t ValueLength() const { return value_length_; }
  // True when the bytes lie inside the record's cached form.
  bool IsView() const { return view_; }

 private:
  friend class TaggedRecord;
  TaggedItem(uint8_t* bytes, uint32_t name_length, uint32_t value_length, bool view)
      : bytes_(bytes), name_length_(name_length), value_length_(value_length), view_(view) {}
  uint8_t* MutableBytes() { return bytes_; }

  uint8_t* bytes_;
  uint32_t name_length_;
  uint32_t value_length_;
  bool view_;
};

class TaggedRecord {
 public:
  // An empty record.
  TaggedRecord() = default;
  TaggedRecord(const TaggedRecord& other);
  TaggedRecord(TaggedRecord&& other) noexcept;
  TaggedRecord& operator=(const TaggedRecord& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  TaggedRecord& operator=(TaggedRecord&& other) noexcept;
  ~TaggedRecord();

  // Replaces the content by the items of `size` bytes: 1. A null pointer or
  // 0 bytes empties the record: 1. Bytes that do not divide exactly into
  // items (a length running past the end, a cut item, trailing bytes) give 0
  // with the old content unchanged.
  int Parse(const void* data, uint32_t size);
  int Parse(const ByteBuffer& buffer) { return Parse(buffer.Data(), buffer.Length()); }

  // `out` becomes a copy of the serialised form: 1. When memory runs out the
  // buffer is left empty and 0 returned.
  int Serialize(ByteBuffer& out) const;
  // The serialised form as a new buffer (empty on failure).
  ByteBuffer ToBuffer() const;
  // The serialised form, rebuilt first when stale; null for an empty
  // record. Valid until the record changes.
  const uint8_t* Data() const;
  uint32_t Length() const;

  // Appends an item: 1. 0 when an item of that name exists (ignoring case)
  // or memory runs out.
  int Add(TagName name, const void* value, uint32_t size);
  // The first item of that name takes the given spelling and the new value,
  // keeping its place: 1. 0 when there is none or memory runs out.
  int Replace(TagName name, const void* value, uint32_t size);
  int Replace(TagName name, const ByteBuffer& value) {
    return Replace(name, value.Data(), value.Length());
  }
  // Add, or Replace when the name exists: 1 when either succeeds.
  int Set(TagName name, const void* value, uint32_t size);
  int Set(TagName name, const ByteBuffer& value) { return Set(name, value.Data(), value.Length()); }
  // Set with the integer's four little-endian bytes.
  int SetInt(TagName name, int32_t value);
  int SetUInt(TagName name, uint32_t value) { return SetInt(name, static_cast<int32_t>(value)); }
  // Set with the text's bytes, no terminator.
  int SetString(TagName name, const String& value) {
    return Set(name, value.Data(), value.Length());
  }
  // Set with the other record's serialised form.
  int SetRecord(TagName name, const TaggedRecord& value);

  // The value of the first item of that name, its length stored in
  // `length`; null when there is none (`length` then untouched).
  const uint8_t* Find(TagName name, uint32_t& length) const;
  const uint8_t* GetValue(TagName name) const;
  // The value length of the first item of that name; 0 when absent.
  uint32_t GetValueLength(TagName name) const;
  bool Contains(TagName name) const { return FindItem(name) != nullptr; }

  // Typed reading. An integer needs at least 4 bytes of value: a shorter or
  // missing one leaves `value` untouched and gives false.
  bool FindInt(TagName name, int32_t& value) const;
  int32_t GetInt(TagName name, int32_t fallback = 0) const;
  uint32_t GetUInt(TagName name, uint32_t fallback = 0) const;
  // The value's bytes as a String (empty when missing).
  String GetString(TagName name) const;
  ByteBuffer GetBuffer(TagName name) const;
  // `out` parses the value: its result, or 0 when the item is missing
  // (`out` then untouched).
  int GetRecord(TagName name, TaggedRecord& out) const;

  // This record becomes a copy of the other (its form is parsed); the
  // record's assignment.
  TaggedRecord& CopyFrom(const TaggedRecord& other);
  // Frees all items and the cached form: 1.
  int Clear();

  uint32_t ItemCount() const { return items_.Count(); }
  // The items in order, for walking (`for (const TaggedItem* i : r.Items())`).
  const LinkedList<TaggedItem>& Items() const { return items_; }

 private:
  TaggedItem* FindItem(TagName name) const;
  // Copies every item into one new block and makes the items views into it;
  // false when memory runs out (nothing changed).
  bool Rebuild() const;
  void FreeItems() const;

  mutable LinkedList<TaggedItem> items_;
  uint32_t total_length_ = 0;         // the sum of the item lengths
  mutable uint8_t* cache_ = nullptr;  // the form as of the last parse or rebuild
  mutable bool stale_ = false;        // an item was added or resized since
};

// A fixed array of records; an index out of range yields an empty record.
// Thread contract: one thread at a time.
class TaggedRecordArray : public FixedArray<TaggedRecord> {
 public:
  using FixedArray<TaggedRecord>::FixedArray;
};
