// IndexedTable: the in-memory table of the system. Rows are BufferArrays;
// every column is indexed by a hash on its bytes; several rows may share a
// key, and among them the one that has been longest in its bucket is found
// first. The rows also stand in one list in insertion order.
//
// Thread contract: safe for concurrent use. Every public operation takes the
// table's readers/writer lock and releases it before returning: Find, Count
// and Snapshot as readers (readers share the table), the others as the one
// writer. Readers have precedence: readers that keep arriving can keep a
// writer waiting. Rows handed out are copies; nobody outside holds a pointer
// into the table. Not copyable.
//
// A row is expected to have at least as many slots as the table has
// columns; a missing slot is indexed as an empty value.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/BufferArray.h"
#include "foundation/ByteBuffer.h"
#include "platform/Semaphore.h"

class IndexedTable {
 public:
  // An empty table of `columns` indexed columns with `buckets` hash buckets
  // each (at least 1).
  IndexedTable(uint32_t columns, uint32_t buckets);
  IndexedTable(const IndexedTable&) = delete;
  IndexedTable& operator=(const IndexedTable&) = delete;
  // Frees every row.
  ~IndexedTable();

  // Adds a copy of `row` at the end of the row list and of its bucket in
  // every column: 1. 0 when memory runs out (the table is unchanged). Keys
  // are not checked for uniqueness.
  int Insert(const BufferArray& row);

  // Removes the first row whose slot `column` matches `key` and returns it;
  // an empty array when there is none or the column is out of range.
  BufferArray Remove(uint32_t column, const ByteBuffer& key);

  // Finds the first row matching `key` in `key_column`, sets its slot
  // `column` to `value` and re-indexes that column (the row moves to the end
  // of its new bucket). A copy of the updated row; an empty array when there
  // is no such row, a column is out of range, or the row has no slot
  // `column` (the table is then unchanged).
  BufferArray UpdateColumn(uint32_t key_column, const ByteBuffer& key, uint32_t column,
                           const ByteBuffer& value);

  // Finds the row as UpdateColumn does; for each slot i of `values` whose
  // `mask[i]` is not 0, sets slot i and re-indexes column i. `mask` holds one
  // flag per slot of `values`. A copy of the updated row; an empty array when
  // there is no such row, the key column is out of range, `values` is empty
  // or has more slots than the table has columns, or there is no mask.
  BufferArray UpdateColumns(uint32_t key_column, const ByteBuffer& key, const BufferArray& values,
                            const int* mask);

  // A copy of the first row matching `key` in `column`; an empty array when
  // there is none or the column is out of range.
  BufferArray Find(uint32_t column, const ByteBuffer& key) const;
  // The same with only the `count` slots listed in `slots` copied and the
  // others left empty: a lookup that needs a few values of a wide row
  // copies (and holds the read lock for) no more. Slots out of range are
  // skipped.
  BufferArray FindSlots(uint32_t column, const ByteBuffer& key, const uint32_t* slots,
                        uint32_t count) const;

  uint32_t Count() const;

  // `out` becomes copies of all rows in insertion order; the count. An
  // empty table, or memory running out, gives no rows and 0.
  uint32_t Snapshot(std::vector<BufferArray>& out) const;

  // Moves all rows out into `out` in insertion order and leaves the table
  // empty; the count. When memory runs out: no rows, 0, table unchanged.
  uint32_t TakeAll(std::vector<BufferArray>& out);

  // The sum of byte[i] * (i + 1) over a key's bytes, taken as unsigned,
  // with 32-bit wrap-around; the empty key gives 0. The buckets are not
  // chosen by it: keys that differ only in a few characters (user names
  // with a number, say) have sums within a few hundred of each other, so
  // 100,000 such names would share a few hundred buckets.
  static uint32_t Hash(const ByteBuffer& key);

  uint32_t Columns() const { return columns_; }
  uint32_t Buckets() const { return buckets_; }

 private:
  struct Row;
  struct Link;
  struct Bucket {
    Link* head = nullptr;
    Link* tail = nullptr;
  };

  // Readers/writer lock: the write lock is a semaphore used as a mutex,
  // held by a writer or by the readers as a group; the first reader takes it
  // while holding the count lock (later readers wait behind it) and the last
  // one gives it back. The count lock is a plain mutex rather than a
  // semaphore because its waits are not interruption points: a thread
  // terminated on its way out of the table must still leave the count right.
  void ReadLock() const;
  void ReadUnlock() const;
  void WriteLock() const;
  void WriteUnlock() const;

  // The bucket of a key in every column: FNV-1a of its bytes modulo the
  // bucket count, which spreads similar keys evenly.
  uint32_t BucketIndex(const ByteBuffer& key) const;

  // The steps below run under the lock and take none.
  Bucket& BucketOf(uint32_t column, uint32_t bucket) const;
  Row* Lookup(uint32_t column, const ByteBuffer& key) const;
  void IndexRow(Row* row, uint32_t column);
  void UnindexRow(Row* row, uint32_t column);
  void Unlink(Row* row);
  bool EnsureIndex();
  void FreeRows();

  const uint32_t columns_;
  const uint32_t buckets_;
  // columns_ * buckets_ bucket heads, made with the first row.
  Bucket* index_ = nullptr;
  Row* first_ = nullptr;
  Row* last_ = nullptr;
  uint32_t count_ = 0;

  mutable int32_t readers_ = 0;
  mutable std::mutex count_lock_;
  mutable platform::Semaphore write_lock_{0, 1};
};
