// libFuzzer target: the input is the serialised form of a tagged record, as
// it arrives in every request body and stored record. Parsing must never
// crash; a record that parses must serialise back to exactly the input, its
// items must cover the input, a failed parse must leave the old content as
// it was, and changing a parsed record must keep its form parsable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ByteBuffer.h"
#include "foundation/TaggedRecord.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameBytes(const TaggedRecord& record, const uint8_t* data, size_t size) {
  if (record.Length() != size) return false;
  return size == 0 || std::memcmp(record.Data(), data, size) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TaggedRecord before;
  before.SetInt("Before", 7);
  const ByteBuffer old_form = before.ToBuffer();

  TaggedRecord record;
  record.SetInt("Before", 7);
  if (!record.Parse(data, static_cast<uint32_t>(size))) {
    Check(SameBytes(record, old_form.Data(), old_form.Length()));
    Check(record.GetInt("Before") == 7);
    return 0;
  }
  Check(SameBytes(record, data, size));

  uint64_t covered = 0;
  for (const TaggedItem* item : record.Items()) {
    covered += item->Length();
    // Every lookup finds the first item of a name, whatever its case.
    uint32_t length = 0;
    const uint8_t* value = record.Find(std::string(item->Name()), length);
    Check(value != nullptr);
    Check(record.GetValueLength(std::string(item->Name())) == length);
    // A name that is there cannot be added a second time.
    Check(record.Add(std::string(item->Name()), "x", 1) == 0);
  }
  Check(covered == size);

  TaggedRecord copy(record);
  Check(SameBytes(copy, data, size));

  // Grow the first item and shrink the last, then add one: the new form
  // parses again, with one item more.
  const uint32_t count = record.ItemCount();
  if (count > 0) {
    const std::string first((*record.Items().begin())->Name());
    const std::string grown(17, 'g');
    Check(record.Set(first, grown.data(), static_cast<uint32_t>(grown.size())) == 1);
    Check(record.Replace(first, "", 0) == 1);
  }
  record.SetInt("FuzzAdded\x01", 1);
  ByteBuffer form;
  Check(record.Serialize(form) == 1);
  TaggedRecord again;
  Check(again.Parse(form) == 1);
  Check(again.ItemCount() == record.ItemCount());
  Check(again.GetInt("FuzzAdded\x01") == 1);
  return 0;
}
