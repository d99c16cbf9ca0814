/*
 * Keeps named binary values both as a list of items and as one contiguous block, and brings the
 * two in step only when the block is asked for. An item is a 32-bit name length, the name, a
 * 32-bit value length and the value. Parse creates items that are views into the block; Add and a
 * Replace that changes the size give an item bytes of its own and set stale_. Data, Length and
 * Serialize go through Rebuild, which lays the items end to end in a new block and makes them
 * views again. total_length_ is the sum of the item lengths throughout, even while the block is
 * stale.
 */
#include "foundation/TaggedRecord.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "foundation/LittleEndian.h"

namespace {

constexpr uint32_t kLengthWord = 4;
constexpr uint32_t kItemOverhead = 2 * kLengthWord;
// Held in 64 bits so that sums beyond the 32-bit limit can be compared with it before they are
// narrowed.
constexpr uint64_t kMaxLength = std::numeric_limits<uint32_t>::max();

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  }
  return true;
}

// Writes a whole item (lengths, name, value) at `at`; memmove because the
// value may come from the record's own bytes.
void WriteItem(uint8_t* at, std::string_view name, const void* value, uint32_t size) {
  // For the name "ID" and a 4-byte value the name length is at offset 0, the name at 4, the value
  // length at 6 and the value at 10: 14 bytes in all.
  auto name_length = static_cast<uint32_t>(name.size());
  StoreLittleEndian32(at, name_length);
  std::memmove(at + kLengthWord, name.data(), name_length);
  StoreLittleEndian32(at + kLengthWord + name_length, size);
  if (size) std::memmove(at + kItemOverhead + name_length, value, size);
}

}  // namespace

TaggedItem::~TaggedItem() {
  // A view's bytes are part of the record's cache_, which the record frees as a whole.
  if (!view_) delete[] bytes_;
}

TaggedRecord::TaggedRecord(const TaggedRecord& other) { CopyFrom(other); }

// Views among the items point into cache_, so the list and the block must change owner together.
TaggedRecord::TaggedRecord(TaggedRecord&& other) noexcept
    : items_(std::move(other.items_)),
      total_length_(std::exchange(other.total_length_, 0)),
      cache_(std::exchange(other.cache_, nullptr)),
      stale_(std::exchange(other.stale_, false)) {}

TaggedRecord& TaggedRecord::operator=(TaggedRecord&& other) noexcept {
  if (this != &other) {
    Clear();
    items_ = std::move(other.items_);
    total_length_ = std::exchange(other.total_length_, 0);
    cache_ = std::exchange(other.cache_, nullptr);
    stale_ = std::exchange(other.stale_, false);
  }
  return *this;
}

TaggedRecord::~TaggedRecord() { Clear(); }

void TaggedRecord::FreeItems() const {
  while (TaggedItem* item = items_.PopBack()) delete item;
}

int TaggedRecord::Clear() {
  FreeItems();
  delete[] cache_;
  cache_ = nullptr;
  total_length_ = 0;
  stale_ = false;
  return 1;
}

// Works on a private copy and a local list, so malformed input or lack of memory returns 0 with
// the old content intact. Null or empty input is a valid record without items and returns 1.
// Repeated names are not refused; lookups then see the first in list order.
int TaggedRecord::Parse(const void* data, uint32_t size) {
  if (!data || size == 0) return Clear();
  uint8_t* block = new (std::nothrow) uint8_t[size];
  if (!block) return 0;
  std::memcpy(block, data, size);

  LinkedList<TaggedItem> found;
  bool ok = true;
  // Every length is checked against the bytes that remain, in 64-bit
  // arithmetic, so a length near 2^32 is refused rather than wrapped.
  uint64_t at = 0;
  while (ok && at < size) {
    uint64_t rest = size - at;
    if (rest < kLengthWord) {
      ok = false;
      break;
    }
    uint32_t name_length = LoadLittleEndian32(block + at);
    // This must pass before the value length is read, or that read could run past the block. With
    // 14 bytes left, a name length of 2 passes (6 against 10) and 7 is refused (11 against 10).
    if (uint64_t{name_length} + kLengthWord > rest - kLengthWord) {
      ok = false;
      break;
    }
    uint32_t value_length = LoadLittleEndian32(block + at + kLengthWord + name_length);
    uint64_t item_length = uint64_t{kItemOverhead} + name_length + value_length;
    if (item_length > rest) {
      ok = false;
      break;
    }
    TaggedItem* item = new (std::nothrow) TaggedItem(block + at, name_length, value_length, true);
    if (!item || !found.PushBack(item)) {
      delete item;
      ok = false;
      break;
    }
    at += item_length;
  }
  if (!ok) {
    while (TaggedItem* item = found.PopBack()) delete item;
    delete[] block;
    return 0;
  }
  // The old cache_ may be freed only now, since `data` may have pointed into it. Clear also resets
  // stale_, which is right because the new block matches the new list.
  Clear();
  items_ = std::move(found);
  cache_ = block;
  total_length_ = size;
  return 1;
}

// Although const, this can replace cache_ and the bytes of every item, so pointers obtained
// earlier from Data or Find may end here. When memory runs out it returns false before anything
// has changed.
bool TaggedRecord::Rebuild() const {
  if (!stale_) return true;
  if (total_length_ == 0) {
    delete[] cache_;
    cache_ = nullptr;
    stale_ = false;
    return true;
  }
  uint8_t* block = new (std::nothrow) uint8_t[total_length_];
  if (!block) return false;
  uint32_t at = 0;
  for (TaggedItem* item : items_) {
    std::memcpy(block + at, item->Bytes(), item->Length());
    if (!item->view_) delete[] item->bytes_;
    item->bytes_ = block + at;
    item->view_ = true;
    at += item->Length();
  }
  // The old block goes last because views were still being copied out of it in the loop.
  delete[] cache_;
  cache_ = block;
  stale_ = false;
  return true;
}

const uint8_t* TaggedRecord::Data() const {
  if (!Rebuild()) return nullptr;
  return cache_;
}

uint32_t TaggedRecord::Length() const { return Rebuild() ? total_length_ : 0; }

// An empty record and a failed rebuild both give an empty buffer; only the return value tells them
// apart.
int TaggedRecord::Serialize(ByteBuffer& out) const {
  if (!Rebuild()) {
    out = ByteBuffer();
    return 0;
  }
  if (total_length_ == 0) {
    out = ByteBuffer();
    return 1;
  }
  return out.Assign(cache_, total_length_);
}

ByteBuffer TaggedRecord::ToBuffer() const {
  ByteBuffer out;
  Serialize(out);
  return out;
}

TaggedItem* TaggedRecord::FindItem(TagName name) const {
  for (TaggedItem* item : items_) {
    if (NamesEqual(item->Name(), name.View())) return item;
  }
  return nullptr;
}

// Refuses a name already present, compared without regard to ASCII case. `value` may point into
// this record, as its bytes are copied and nothing old is freed.
int TaggedRecord::Add(TagName name, const void* value, uint32_t size) {
  if (FindItem(name)) return 0;
  if (!value) size = 0;
  uint64_t length = uint64_t{kItemOverhead} + name.View().size() + size;
  if (length + total_length_ > kMaxLength) return 0;
  uint8_t* bytes = new (std::nothrow) uint8_t[length];
  if (!bytes) return 0;
  WriteItem(bytes, name.View(), value, size);
  auto name_length = static_cast<uint32_t>(name.View().size());
  TaggedItem* item = new (std::nothrow) TaggedItem(bytes, name_length, size, false);
  if (!item) {
    delete[] bytes;
    return 0;
  }
  if (!items_.PushBack(item)) {
    delete item;  // frees its bytes
    return 0;
  }
  total_length_ += static_cast<uint32_t>(length);
  // The block lacks the new item until the next Rebuild.
  stale_ = true;
  return 1;
}

int TaggedRecord::Replace(TagName name, const void* value, uint32_t size) {
  TaggedItem* item = FindItem(name);
  if (!item) return 0;
  if (!value) size = 0;
  uint64_t length = uint64_t{kItemOverhead} + name.View().size() + size;
  uint32_t old_length = item->Length();
  // With a total of 30, an item of 14 bytes whose value grows from 4 to 6 becomes 16, and the
  // total 32.
  uint64_t new_total = uint64_t{total_length_} - old_length + length;
  if (new_total > kMaxLength) return 0;
  // The matched name has the same length, so equal item lengths mean equal value lengths. stale_
  // needs no change: an item with its own bytes exists only while it is already set.
  if (length == old_length) {
    // Same size: write in place. For a view this writes through into the
    // cached form, which stays valid.
    WriteItem(item->MutableBytes(), name.View(), value, size);
    return 1;
  }
  uint8_t* bytes = new (std::nothrow) uint8_t[length];
  if (!bytes) return 0;
  WriteItem(bytes, name.View(), value, size);
  // The old bytes are freed only after the new ones are written, because `value` may lie in them.
  if (!item->view_) delete[] item->bytes_;
  item->bytes_ = bytes;
  item->view_ = false;
  item->name_length_ = static_cast<uint32_t>(name.View().size());
  item->value_length_ = size;
  total_length_ = static_cast<uint32_t>(new_total);
  stale_ = true;
  return 1;
}

// Add also fails for reasons other than an existing name; Replace then finds no item and returns 0
// as well.
int TaggedRecord::Set(TagName name, const void* value, uint32_t size) {
  if (Add(name, value, size)) return 1;
  return Replace(name, value, size);
}

int TaggedRecord::SetInt(TagName name, int32_t value) {
  uint8_t bytes[kLengthWord];
  StoreLittleEndian32(bytes, static_cast<uint32_t>(value));
  return Set(name, bytes, sizeof bytes);
}

int TaggedRecord::SetRecord(TagName name, const TaggedRecord& value) {
  const uint8_t* data = value.Data();
  uint32_t length = value.Length();
  // An empty record has no block; its null pointer and length 0 pass and are stored as a value of
  // 0 bytes.
  if (!data && length) return 0;
  return Set(name, data, length);
}

// `length` is written only when the name is found. The pointer leads into the item's bytes and
// lasts until they are replaced or rebuilt.
const uint8_t* TaggedRecord::Find(TagName name, uint32_t& length) const {
  TaggedItem* item = FindItem(name);
  if (!item) return nullptr;
  length = item->ValueLength();
  return item->Value();
}

const uint8_t* TaggedRecord::GetValue(TagName name) const {
  TaggedItem* item = FindItem(name);
  return item ? item->Value() : nullptr;
}

uint32_t TaggedRecord::GetValueLength(TagName name) const {
  TaggedItem* item = FindItem(name);
  return item ? item->ValueLength() : 0;
}

// A value longer than 4 bytes is accepted and its first 4 are read. On failure `value` stays
// untouched, which GetInt and GetUInt rely on to return their fallback.
bool TaggedRecord::FindInt(TagName name, int32_t& value) const {
  uint32_t length = 0;
  const uint8_t* data = Find(name, length);
  if (!data || length < kLengthWord) return false;
  value = static_cast<int32_t>(LoadLittleEndian32(data));
  return true;
}

int32_t TaggedRecord::GetInt(TagName name, int32_t fallback) const {
  FindInt(name, fallback);
  return fallback;
}

uint32_t TaggedRecord::GetUInt(TagName name, uint32_t fallback) const {
  // The fallback passes through int32_t and back with its bits unchanged: 4294967295 becomes -1
  // and then 4294967295 again.
  int32_t value = static_cast<int32_t>(fallback);
  FindInt(name, value);
  return static_cast<uint32_t>(value);
}

String TaggedRecord::GetString(TagName name) const {
  uint32_t length = 0;
  const uint8_t* data = Find(name, length);
  return data ? String(reinterpret_cast<const char*>(data), length) : String();
}

ByteBuffer TaggedRecord::GetBuffer(TagName name) const {
  uint32_t length = 0;
  const uint8_t* data = Find(name, length);
  return data ? ByteBuffer(data, length) : ByteBuffer();
}

int TaggedRecord::GetRecord(TagName name, TaggedRecord& out) const {
  uint32_t length = 0;
  const uint8_t* data = Find(name, length);
  if (!data) return 0;
  // Parse copies the bytes first, so `out` may be this record itself.
  return out.Parse(data, length);
}

TaggedRecord& TaggedRecord::CopyFrom(const TaggedRecord& other) {
  if (this == &other) return *this;
  const uint8_t* data = other.Data();
  uint32_t length = other.Length();
  // A failed Parse keeps the old content, so it is cleared here lest it pass for a copy of
  // `other`.
  if (!Parse(data, length)) Clear();
  return *this;
}
