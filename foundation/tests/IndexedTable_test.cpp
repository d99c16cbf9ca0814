/*
 * Checks a table of byte-string rows that is indexed on each of its columns. A key is hashed to a
 * bucket of its column and then compared byte by byte, and among equal keys the row nearest the
 * front of the bucket wins. A separate row list keeps insertion order for Snapshot and TakeAll,
 * whatever happens in the buckets. Updates must keep both structures in step, and rows are handed
 * out as copies. A row with no slots is the answer for "nothing found" and for refused arguments.
 * The last two tests share one table between threads.
 */
#include "foundation/IndexedTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

ByteBuffer Bytes(const std::string& text) {
  return ByteBuffer(text.data(), static_cast<uint32_t>(text.size()));
}

std::string Text(const ByteBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Length());
}

BufferArray Row(const std::string& a, const std::string& b) {
  BufferArray row(2);
  row.Set(0, Bytes(a));
  row.Set(1, Bytes(b));
  return row;
}

// The three-column row the update and partial-copy cases start from.
BufferArray AliceRow() {
  BufferArray row(3);
  row.Set(0, Bytes("alice"));
  row.Set(1, Bytes("away"));
  row.Set(2, Bytes("x"));
  return row;
}

// Gives "-" for a row without slots, so a miss differs from a row whose slots are empty: three
// empty slots show as ",,".
std::string Show(const BufferArray& row) {
  if (row.Count() == 0) return "-";
  std::string text;
  for (uint32_t i = 0; i < row.Count(); ++i) text += (i ? "," : "") + Text(row.Get(i));
  return text;
}

std::vector<std::string> Show(const std::vector<BufferArray>& rows) {
  std::vector<std::string> shown;
  for (const BufferArray& row : rows) shown.push_back(Show(row));
  return shown;
}

// The hash adds up each byte times its position counted from 1: {1, 2} gives 1*1 + 2*2 = 5, "ab"
// gives 97 + 2*98 = 293, and {0, 0, 200} gives 3*200 = 600.
TEST(IndexedTableTest, HashTable) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t hash;
  } cases[] = {
      {{}, 0},
      {{1, 2}, 5},
      {{'a', 'b'}, 293},
      {{255}, 255},  // bytes are unsigned
      {{0, 0, 200}, 600},
  };
  for (const Case& c : cases) {
    ByteBuffer key(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(IndexedTable::Hash(key), c.hash);
  }
  // "ab" lands in bucket 0 of a 293-bucket column.
  EXPECT_EQ(IndexedTable::Hash(Bytes("ab")) % 293, 0u);
}

TEST(IndexedTableTest, HashWrapsAround) {
  // Long enough to overflow 32 bits: 255 * (70000 * 70001 / 2) is about 6.2e11, against 4.3e9. The
  // expected value is summed in 64 bits and then cut to its low 32.
  std::vector<uint8_t> bytes(70000, 255);
  ByteBuffer key(bytes.data(), static_cast<uint32_t>(bytes.size()));
  uint64_t wide = 0;
  for (uint64_t i = 0; i < bytes.size(); ++i) wide += 255 * (i + 1);
  EXPECT_EQ(IndexedTable::Hash(key), static_cast<uint32_t>(wide));
}

TEST(IndexedTableTest, DuplicateKeysAreFoundAndRemovedOldestFirst) {
  IndexedTable table(2, 293);
  ASSERT_EQ(table.Insert(Row("bob", "first")), 1);
  ASSERT_EQ(table.Insert(Row("bob", "second")), 1);
  EXPECT_EQ(table.Count(), 2u);
  EXPECT_EQ(Show(table.Find(0, Bytes("bob"))), "bob,first");
  // Remove returns the row it took out, and the younger duplicate becomes the one that Find sees.
  EXPECT_EQ(Show(table.Remove(0, Bytes("bob"))), "bob,first");
  EXPECT_EQ(Show(table.Find(0, Bytes("bob"))), "bob,second");
  EXPECT_EQ(table.Count(), 1u);
  EXPECT_EQ(Show(table.Find(1, Bytes("first"))), "-");  // gone from every column
}

TEST(IndexedTableTest, KeysMatchByLengthAndBytesNotByBucket) {
  // One bucket: every key shares it, so only the byte test tells rows apart.
  IndexedTable table(2, 1);
  table.Insert(Row("abc", "x"));
  table.Insert(Row("ab", "y"));
  table.Insert(Row("", "z"));
  EXPECT_EQ(Show(table.Find(0, Bytes("ab"))), "ab,y");
  EXPECT_EQ(Show(table.Find(0, Bytes("abc"))), "abc,x");
  EXPECT_EQ(Show(table.Find(0, Bytes("a"))), "-");
  EXPECT_EQ(Show(table.Find(0, Bytes("abcd"))), "-");
  // A default-made buffer and a zero-length one are the same key, and an empty key is a real key
  // that can be found.
  EXPECT_EQ(Show(table.Find(0, ByteBuffer())), ",z");
}

// With two columns, 2 is the first index out of range. UpdateColumn is tried with it both as the
// column searched and as the column set.
TEST(IndexedTableTest, ColumnsOutOfRangeGiveEmptyResultsAndChangeNothing) {
  IndexedTable table(2, 7);
  table.Insert(Row("k", "v"));
  const int mask[] = {1, 1};
  EXPECT_EQ(table.Find(2, Bytes("k")).Count(), 0u);
  EXPECT_EQ(table.Remove(2, Bytes("k")).Count(), 0u);
  EXPECT_EQ(table.UpdateColumn(2, Bytes("k"), 1, Bytes("w")).Count(), 0u);
  EXPECT_EQ(table.UpdateColumn(0, Bytes("k"), 2, Bytes("w")).Count(), 0u);
  EXPECT_EQ(table.UpdateColumns(2, Bytes("k"), Row("k", "w"), mask).Count(), 0u);
  EXPECT_EQ(table.Count(), 1u);
  EXPECT_EQ(Show(table.Find(0, Bytes("k"))), "k,v");
}

TEST(IndexedTableTest, UpdatingTheKeyColumnReindexesTheRow) {
  IndexedTable table(2, 293);
  table.Insert(Row("old", "v"));
  // The row is found through column 1 while its column 0 changes. It must leave the bucket of
  // "old" and join that of "new", or the lookups below would find a stale key or miss the row. The
  // returned copy shows the row after the change.
  EXPECT_EQ(Show(table.UpdateColumn(1, Bytes("v"), 0, Bytes("new"))), "new,v");
  EXPECT_EQ(Show(table.Find(0, Bytes("old"))), "-");
  EXPECT_EQ(Show(table.Find(0, Bytes("new"))), "new,v");
  EXPECT_EQ(Show(table.Find(1, Bytes("v"))), "new,v");
  EXPECT_EQ(table.UpdateColumn(0, Bytes("missing"), 1, Bytes("w")).Count(), 0u);
}

// Two orders exist side by side: the bucket order, which decides which duplicate Find returns, and
// the order of the row list.
TEST(IndexedTableTest, ReindexedRowMovesToTheEndOfItsBucket) {
  IndexedTable table(2, 293);
  table.Insert(Row("k", "a"));
  table.Insert(Row("k", "b"));
  // Re-setting the key of the first row puts it behind the second.
  table.UpdateColumn(1, Bytes("a"), 0, Bytes("k"));
  EXPECT_EQ(Show(table.Find(0, Bytes("k"))), "k,b");
  // The row list keeps insertion order regardless.
  std::vector<BufferArray> rows;
  EXPECT_EQ(table.Snapshot(rows), 2u);
  EXPECT_EQ(Show(rows), (std::vector<std::string>{"k,a", "k,b"}));
}

TEST(IndexedTableTest, UpdateColumnsSetsOnlyMaskedSlots) {
  IndexedTable table(3, 97);
  table.Insert(AliceRow());

  // Two values for three columns: slots past the end of the array, here slot 2, keep their
  // contents.
  BufferArray values(2);
  values.Set(0, Bytes("ignored"));
  values.Set(1, Bytes("busy"));
  const int mask[] = {0, 1};
  EXPECT_EQ(Show(table.UpdateColumns(0, Bytes("alice"), values, mask)), "alice,busy,x");
  EXPECT_EQ(Show(table.Find(1, Bytes("busy"))), "alice,busy,x");
  EXPECT_EQ(Show(table.Find(1, Bytes("away"))), "-");
  EXPECT_EQ(Show(table.Find(0, Bytes("ignored"))), "-");

  // As long as the largest array passed below, so the mask has an entry for each slot. The four
  // refusals are a null mask, no values, more values than the table has columns, and a key that is
  // not there.
  const int all[] = {1, 1, 1, 1};
  EXPECT_EQ(table.UpdateColumns(0, Bytes("alice"), values, nullptr).Count(), 0u);
  EXPECT_EQ(table.UpdateColumns(0, Bytes("alice"), BufferArray(), all).Count(), 0u);
  EXPECT_EQ(table.UpdateColumns(0, Bytes("alice"), BufferArray(4), all).Count(), 0u);
  EXPECT_EQ(table.UpdateColumns(0, Bytes("bob"), values, mask).Count(), 0u);
  EXPECT_EQ(Show(table.Find(0, Bytes("alice"))), "alice,busy,x");
}

TEST(IndexedTableTest, FindSlotsCopiesOnlyTheListedSlots) {
  IndexedTable table(3, 97);
  table.Insert(AliceRow());

  const uint32_t last[] = {2};
  const uint32_t both_and_beyond[] = {0, 2, 7};
  // The copy keeps the full width of the row, with unlisted slots left empty, so slot numbers mean
  // the same as in the table.
  EXPECT_EQ(Show(table.FindSlots(0, Bytes("alice"), last, 1)), ",,x");
  // Slot 7 lies beyond the row and is passed over without spoiling the rest.
  EXPECT_EQ(Show(table.FindSlots(1, Bytes("away"), both_and_beyond, 3)), "alice,,x");
  // A null list is fine with a count of 0 and gives a found row with nothing copied; with a count
  // of 1, in the last case, it is refused.
  EXPECT_EQ(Show(table.FindSlots(0, Bytes("alice"), nullptr, 0)), ",,");
  EXPECT_EQ(Show(table.FindSlots(0, Bytes("bob"), last, 1)), "-");
  EXPECT_EQ(Show(table.FindSlots(3, Bytes("alice"), last, 1)), "-");
  EXPECT_EQ(Show(table.FindSlots(0, Bytes("alice"), nullptr, 1)), "-");
}

TEST(IndexedTableTest, ShortRowsIndexMissingSlotsAsEmpty) {
  IndexedTable table(3, 7);
  // Two slots in a three-column table. The row is still indexed in column 2, under the empty key,
  // and comes back with its own two slots.
  table.Insert(Row("a", "b"));
  EXPECT_EQ(Show(table.Find(2, ByteBuffer())), "a,b");
  EXPECT_EQ(table.UpdateColumn(0, Bytes("a"), 2, Bytes("c")).Count(), 0u);  // no slot 2
  EXPECT_EQ(Show(table.Find(2, ByteBuffer())), "a,b");
}

TEST(IndexedTableTest, TakeAllEmptiesEveryIndex) {
  IndexedTable table(2, 7);
  for (const char* k : {"r1", "r2", "r3"}) table.Insert(Row(k, "v"));
  std::vector<BufferArray> rows;
  EXPECT_EQ(table.TakeAll(rows), 3u);
  EXPECT_EQ(Show(rows), (std::vector<std::string>{"r1,v", "r2,v", "r3,v"}));
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Find(0, Bytes("r1")).Count(), 0u);
  // Each row had "v" in column 1, so one entry left behind in that index would be found here.
  EXPECT_EQ(table.Find(1, Bytes("v")).Count(), 0u);
  // The table goes on working after being emptied.
  table.Insert(Row("r4", "v"));
  EXPECT_EQ(Show(table.Find(1, Bytes("v"))), "r4,v");
}

TEST(IndexedTableTest, SnapshotOfAnEmptyTableIsNothing) {
  IndexedTable table(2, 7);
  // Starts with three rows to show that the output vector is emptied and not added to.
  std::vector<BufferArray> rows(3);
  EXPECT_EQ(table.Snapshot(rows), 0u);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(table.TakeAll(rows), 0u);
  EXPECT_TRUE(rows.empty());
}

TEST(IndexedTableTest, RowsHandedOutAreCopies) {
  IndexedTable table(2, 7);
  table.Insert(Row("k", "v"));
  BufferArray found = table.Find(0, Bytes("k"));
  found.Set(1, Bytes("changed"));
  EXPECT_EQ(Show(table.Find(0, Bytes("k"))), "k,v");
}

// One bucket and one shared value in column 1, so the removals at the end walk the links left
// after taking out a middle row and the last one.
TEST(IndexedTableTest, RemovingFromTheMiddleKeepsOrderAndBuckets) {
  IndexedTable table(2, 1);
  for (const char* k : {"a", "b", "c", "d"}) table.Insert(Row(k, "same"));
  table.Remove(0, Bytes("b"));
  table.Remove(0, Bytes("d"));
  std::vector<BufferArray> rows;
  table.Snapshot(rows);
  EXPECT_EQ(Show(rows), (std::vector<std::string>{"a,same", "c,same"}));
  EXPECT_EQ(Show(table.Remove(1, Bytes("same"))), "a,same");
  EXPECT_EQ(Show(table.Remove(1, Bytes("same"))), "c,same");
  EXPECT_EQ(table.Remove(1, Bytes("same")).Count(), 0u);
}

// Readers share the table and a writer has it alone. All rows share one
// bucket, which the writers keep reordering by re-keying rows; a reader that
// walked the bucket during a change could miss the row that never moves.
// (Under the thread sanitizer a missing exclusion is also reported as a race.)
TEST(IndexedTableConcurrency, WritersAreExclusiveAndReadersShare) {
  IndexedTable table(2, 1);
  table.Insert(Row("fixed", "f"));
  for (int i = 0; i < 49; ++i) table.Insert(Row("k" + std::to_string(i), "v"));
  std::atomic<int> misses{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int n = 0; n < 300; ++n) {
        // Multiples of 7 modulo 49 give seven keys. Writer 0 uses k0, k7 to k42; writer 1, shifted
        // by 25, uses those with remainder 4, such as k25, k32 and k4. The sets do not overlap, so
        // neither writer renames a row the other is working on.
        std::string key = "k" + std::to_string((n * 7 + w * 25) % 49);
        table.UpdateColumn(0, Bytes(key), 0, Bytes("m" + key));
        // Undoes the renaming, so the original 49 keys must be back once the threads have
        // finished.
        table.UpdateColumn(0, Bytes("m" + key), 0, Bytes(key));
      }
    });
  }
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      for (int n = 0; n < 300; ++n) {
        // A found row has two slots; a miss has none.
        if (table.Find(0, Bytes("fixed")).Count() != 2) ++misses;
        std::vector<BufferArray> rows;
        // 49 moving rows and the fixed one. Renaming must not make a row vanish from the list,
        // even for a moment.
        if (table.Snapshot(rows) != 50) ++misses;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(table.Count(), 50u);
  for (int i = 0; i < 49; ++i)
    EXPECT_EQ(table.Find(0, Bytes("k" + std::to_string(i))).Count(), 2u) << i;
}

TEST(IndexedTableConcurrency, InsertsFromManyThreadsAreAllKept) {
  IndexedTable table(2, 97);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i)
        table.Insert(Row(std::to_string(t) + ":" + std::to_string(i), "v"));
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(table.Count(), 1000u);
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(table.Find(0, Bytes(std::to_string(t) + ":249")).Count(), 2u);
  std::vector<BufferArray> rows;
  // The row list must hold as many rows as the counter reported: 4 * 250.
  EXPECT_EQ(table.TakeAll(rows), 1000u);
}

}  // namespace
