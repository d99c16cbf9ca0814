/*
 * Checks that typed values land in numbered slots as exact bytes and read back unchanged. Values
 * go in through typed setters and are compared twice, once as raw bytes and once through the
 * matching getter, so a byte-order mistake made alike in both directions still shows. The last
 * test repeats this for the record types built on the slots, whose constants name the slot each
 * field belongs to.
 */
#include "foundation/SlotRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> BytesOf(const ByteBuffer& b) { return {b.Data(), b.Data() + b.Length()}; }

TEST(SlotRecord, IntegerSlotsAreFourBytesLittleEndian) {
  struct Case {
    int32_t value;
    std::vector<uint8_t> bytes;
  };
  // 258 is 1 * 256 + 2, so the low byte 2 comes first; INT32_MIN has just its top bit set, which
  // puts 0x80 last.
  const Case cases[] = {
      {258, {2, 1, 0, 0}},
      {-1, {255, 255, 255, 255}},
      {0, {0, 0, 0, 0}},
      {INT32_MIN, {0, 0, 0, 0x80}},
  };
  SlotRecord r(1);
  for (const Case& c : cases) {
    ASSERT_EQ(r.SetInt(0, c.value), 1);
    EXPECT_EQ(BytesOf(r.Get(0)), c.bytes) << c.value;
    EXPECT_EQ(r.GetInt(0), c.value);
  }
}

TEST(SlotRecord, ShortAndEmptySlotsReadWithMissingBytesZero) {
  SlotRecord r(3);
  EXPECT_EQ(r.GetInt(0), 0);
  EXPECT_EQ(r.GetPointer(0), nullptr);
  EXPECT_EQ(r.GetText(0), "");
  // The low byte comes first and the two absent bytes count as 0: 0x12 * 256 + 0x34 is 0x1234.
  const uint8_t two[] = {0x34, 0x12};
  r.Set(1, ByteBuffer(two, 2));
  EXPECT_EQ(r.GetInt(1), 0x1234);
  const uint8_t six[] = {1, 0, 0, 0, 9, 9};
  r.Set(2, ByteBuffer(six, 6));
  EXPECT_EQ(r.GetInt(2), 1) << "only the first four bytes count";
  EXPECT_EQ(r.GetInt(99), 0) << "beyond the record's slots";
  EXPECT_EQ(r.SetInt(3, 1), 0);
}

TEST(SlotRecord, TextSlotsHoldTheBytesWithoutTerminator) {
  SlotRecord r(2);
  EXPECT_EQ(r.SetText(0, "bob"), 1);
  EXPECT_EQ(r.Get(0).Length(), 3u);
  EXPECT_EQ(r.GetText(0), "bob");
  EXPECT_EQ(r.SetText(0, ""), 1);
  EXPECT_EQ(r.Get(0).Length(), 0u);
  EXPECT_EQ(r.GetText(0), "");
  // The explicit length carries the inner zero; a plain literal would end at "a".
  EXPECT_EQ(r.SetText(1, String("a\0b", 3)), 1);
  EXPECT_EQ(r.GetText(1).View(), std::string_view("a\0b", 3));
}

TEST(SlotRecord, PointerSlotsArePointerSized) {
  int target = 0;
  SlotRecord r(1);
  ASSERT_EQ(r.SetPointer(0, &target), 1);
  EXPECT_EQ(r.Get(0).Length(), sizeof(void*));
  EXPECT_EQ(r.GetPointerAs<int>(0), &target);
  SlotRecord copy(r);
  EXPECT_EQ(copy.GetPointer(0), &target);
}

TEST(SlotRecord, SharedLayoutsPlaceFieldsInTheirSlots) {
  ArgumentWord words[2] = {7, 8};
  WorkerRecord w;
  w.SetWorker(0xdeadbeef);
  w.SetPoster(5);
  w.SetArgumentCount(2);
  w.SetArguments(words);
  EXPECT_EQ(w.Count(), 4u);
  EXPECT_EQ(SlotRecord::DecodeUInt(w.Get(WorkerRecord::kWorker)), 0xdeadbeefu);
  EXPECT_EQ(w.Get(WorkerRecord::kPoster).Length(), 4u);
  // The cast selects construction from a plain buffer array instead of the copy constructor.
  WorkerRecord row(static_cast<const BufferArray&>(w));  // read back from a table row
  EXPECT_EQ(row.GetWorker(), 0xdeadbeefu);
  // Only the address is stored, so the array must outlive the record.
  EXPECT_EQ(row.GetArguments(), words);

  AlarmTime t(AlarmTime::kEveryDay, 23, 59);
  EXPECT_EQ(t.Count(), 3u);
  EXPECT_EQ(BytesOf(t.Get(AlarmTime::kWeekday)), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(t.GetMinute(), 59);

  AlarmEntry e;
  AlarmCallback callback = [](void* argument) { return *static_cast<int32_t*>(argument); };
  int32_t argument = 42;
  e.SetCallback(callback);
  e.SetArgument(&argument);
  EXPECT_EQ(e.Count(), 7u);
  EXPECT_EQ(e.GetCallback()(e.GetArgument()), 42);

  AccountIndexRow index;
  index.SetUserName("jones");
  index.SetOffset(1024);
  EXPECT_EQ(index.Get(AccountIndexRow::kUserName).View(), "jones");
  // 1024 is 4 * 256, hence 0, 4, 0, 0.
  EXPECT_EQ(BytesOf(index.Get(AccountIndexRow::kOffset)), (std::vector<uint8_t>{0, 4, 0, 0}));

  EXPECT_EQ(AcceptedSocket().Count(), 1u);
  EXPECT_EQ(AcceptedSocket().GetSocket(), nullptr);
  EXPECT_EQ(ConnectionAssignment().Count(), 2u);
  EXPECT_EQ(PairRow().Count(), 2u);
  EXPECT_EQ(CommandRecord().Count(), 3u);
}

}  // namespace
