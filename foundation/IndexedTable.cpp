/*
 * Stores each row once and threads it through one insertion-order list and, for every column,
 * through the chain of one hash bucket. The operations on rows take the lock, then work through
 * private helpers that rely on it being held. An indexed value may change only between UnindexRow
 * and IndexRow, or its row would stay in a bucket where the new key is not searched. Rows leave
 * the table as copies, or are moved out when they are removed.
 */
#include "foundation/IndexedTable.h"

#include <mutex>
#include <new>
#include <utility>

#include "foundation/LinkedList.h"

// A row's place in one column's bucket.
struct IndexedTable::Link {
  Link* prev = nullptr;
  Link* next = nullptr;
  Row* row = nullptr;
  uint32_t bucket = 0;
};

// A row owns its values and carries its own links: its place in the row
// list and one link per column, so that unlinking a row never walks a list.
struct IndexedTable::Row {
  BufferArray values;
  Row* prev = nullptr;
  Row* next = nullptr;
  Link* links = nullptr;

  ~Row() { delete[] links; }
};

IndexedTable::IndexedTable(uint32_t columns, uint32_t buckets)
    : columns_(columns), buckets_(buckets == 0 ? 1 : buckets) {
  // The semaphore starts with no unit; this one makes the lock free, and without it the first
  // operation would wait forever.
  write_lock_.Release();
}

IndexedTable::~IndexedTable() {
  FreeRows();
  delete[] index_;
}

uint32_t IndexedTable::Hash(const ByteBuffer& key) {
  uint32_t h = 0;
  const uint8_t* bytes = key.Data();
  for (uint32_t i = 0; i < key.Length(); ++i) h += uint32_t{bytes[i]} * (i + 1);
  return h;
}

uint32_t IndexedTable::BucketIndex(const ByteBuffer& key) const {
  // FNV-1a over the key's bytes.
  uint32_t h = 2166136261u;
  const uint8_t* bytes = key.Data();
  for (uint32_t i = 0; i < key.Length(); ++i) h = (h ^ bytes[i]) * 16777619u;
  return h % buckets_;
}

void IndexedTable::ReadLock() const {
  std::lock_guard<std::mutex> hold(count_lock_);
  // Waiting with the count lock held cannot block a leaving reader, since with a count of 0 there
  // is none.
  if (readers_ == 0) {
    // A thread terminated while it waits here unwinds without having
    // joined the readers.
    write_lock_.Wait();
  }
  ++readers_;
}

void IndexedTable::ReadUnlock() const {
  std::lock_guard<std::mutex> hold(count_lock_);
  // The last reader out may be another thread than the first one in, which a semaphore allows and
  // a mutex would not.
  if (--readers_ == 0) write_lock_.Release();
}

void IndexedTable::WriteLock() const { write_lock_.Wait(); }

void IndexedTable::WriteUnlock() const { write_lock_.Release(); }

bool IndexedTable::EnsureIndex() {
  if (index_ || columns_ == 0) return true;
  index_ = new (std::nothrow) Bucket[static_cast<size_t>(columns_) * buckets_];
  return index_ != nullptr;
}

IndexedTable::Bucket& IndexedTable::BucketOf(uint32_t column, uint32_t bucket) const {
  // Columns lie one after another: with 4 buckets, bucket 3 of column 2 is entry 2 * 4 + 3 = 11.
  return index_[static_cast<size_t>(column) * buckets_ + bucket];
}

IndexedTable::Row* IndexedTable::Lookup(uint32_t column, const ByteBuffer& key) const {
  if (column >= columns_ || !index_) return nullptr;
  for (Link* link = BucketOf(column, BucketIndex(key)).head; link; link = link->next) {
    if (link->row->values.Slot(column).Matches(key)) return link->row;
  }
  return nullptr;
}

void IndexedTable::IndexRow(Row* row, uint32_t column) {
  Link& link = row->links[column];
  link.row = row;
  link.bucket = BucketIndex(row->values.Slot(column));
  Bucket& bucket = BucketOf(column, link.bucket);
  list_links::InsertBefore(bucket.head, bucket.tail, static_cast<Link*>(nullptr), &link);
}

void IndexedTable::UnindexRow(Row* row, uint32_t column) {
  Link& link = row->links[column];
  Bucket& bucket = BucketOf(column, link.bucket);
  list_links::Unlink(bucket.head, bucket.tail, &link);
  link.prev = link.next = nullptr;
}

void IndexedTable::Unlink(Row* row) {
  for (uint32_t c = 0; c < columns_; ++c) UnindexRow(row, c);
  list_links::Unlink(first_, last_, row);
  --count_;
}

void IndexedTable::FreeRows() {
  for (Row* row = first_; row;) {
    Row* next = row->next;
    delete row;
    row = next;
  }
  first_ = last_ = nullptr;
  count_ = 0;
  if (index_) {
    // The rows' links are gone with them, so each head must be cleared; the array itself stays for
    // later rows.
    for (size_t i = 0; i < static_cast<size_t>(columns_) * buckets_; ++i) index_[i] = Bucket{};
  }
}

int IndexedTable::Insert(const BufferArray& values) {
  Row* row = new (std::nothrow) Row;
  if (!row) return 0;
  row->values = values;
  row->links = new (std::nothrow) Link[columns_ == 0 ? 1 : columns_];
  // The assignment returns no error, so a copy cut short is recognised by its slot count here and
  // its slot lengths below.
  if (!row->links || row->values.Count() != values.Count()) {
    delete row;
    return 0;
  }
  for (uint32_t i = 0; i < values.Count(); ++i) {
    if (row->values.Slot(i).Length() != values.Slot(i).Length()) {
      delete row;
      return 0;
    }
  }

  WriteLock();
  if (!EnsureIndex()) {
    WriteUnlock();
    delete row;
    return 0;
  }
  for (uint32_t c = 0; c < columns_; ++c) IndexRow(row, c);
  list_links::InsertBefore(first_, last_, static_cast<Row*>(nullptr), row);
  ++count_;
  WriteUnlock();
  return 1;
}

BufferArray IndexedTable::Remove(uint32_t column, const ByteBuffer& key) {
  WriteLock();
  Row* row = Lookup(column, key);
  if (row) Unlink(row);
  WriteUnlock();
  if (!row) return BufferArray();
  // Once unlinked, the row can be reached by no other thread, so moving and freeing need no lock.
  BufferArray values = std::move(row->values);
  delete row;
  return values;
}

BufferArray IndexedTable::UpdateColumn(uint32_t key_column, const ByteBuffer& key, uint32_t column,
                                       const ByteBuffer& value) {
  if (column >= columns_) return BufferArray();
  WriteLock();
  Row* row = Lookup(key_column, key);
  BufferArray result;
  if (row && column < row->values.Count()) {
    // Example: rows A and B share key x in this column, A first. Setting A to x again puts A
    // behind B, so the next Find returns B, while the insertion order keeps A where it was.
    UnindexRow(row, column);
    int set = row->values.Set(column, value);
    IndexRow(row, column);  // by what the slot holds, whatever Set managed
    if (set) result = row->values;
  }
  WriteUnlock();
  return result;
}

BufferArray IndexedTable::UpdateColumns(uint32_t key_column, const ByteBuffer& key,
                                        const BufferArray& values, const int* mask) {
  // There may be no more values than columns, since slot i uses link i of the row and a row has
  // one link per column.
  if (key_column >= columns_ || values.Count() == 0 || values.Count() > columns_ || !mask) {
    return BufferArray();
  }
  WriteLock();
  Row* row = Lookup(key_column, key);
  BufferArray result;
  if (row) {
    bool all_set = true;
    for (uint32_t i = 0; i < values.Count(); ++i) {
      if (mask[i] == 0) continue;
      UnindexRow(row, i);
      // A failed slot does not stop the loop, and other slots keep their new values, so an empty
      // result does not prove that the row is unchanged.
      if (!row->values.Set(i, values.Slot(i))) all_set = false;
      IndexRow(row, i);
    }
    if (all_set) result = row->values;
  }
  WriteUnlock();
  return result;
}

BufferArray IndexedTable::Find(uint32_t column, const ByteBuffer& key) const {
  if (column >= columns_) return BufferArray();
  ReadLock();
  BufferArray result;
  if (const Row* row = Lookup(column, key)) result = row->values;
  ReadUnlock();
  return result;
}

BufferArray IndexedTable::FindSlots(uint32_t column, const ByteBuffer& key, const uint32_t* slots,
                                    uint32_t count) const {
  if (column >= columns_ || (slots == nullptr && count > 0)) return BufferArray();
  ReadLock();
  BufferArray result;
  if (const Row* row = Lookup(column, key)) {
    result = BufferArray(row->values.Count());
    for (uint32_t i = 0; i < count; ++i) {
      // Slots keep their numbers: slots 5 and 40 asked of a row of 10 give an array of 10 with
      // slot 5 filled and 40 skipped.
      if (slots[i] < row->values.Count()) result.Set(slots[i], row->values.Slot(slots[i]));
    }
  }
  ReadUnlock();
  return result;
}

uint32_t IndexedTable::Count() const {
  ReadLock();
  uint32_t count = count_;
  ReadUnlock();
  return count;
}

uint32_t IndexedTable::Snapshot(std::vector<BufferArray>& out) const {
  out.clear();
  ReadLock();
  bool complete = true;
  try {
    out.reserve(count_);
    for (const Row* row = first_; row && complete; row = row->next) {
      out.push_back(row->values);
      // A copy with fewer slots than its row ends the loop, and the rows already gathered are
      // dropped below.
      complete = out.back().Count() == row->values.Count();
    }
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  ReadUnlock();
  if (!complete) out.clear();
  return static_cast<uint32_t>(out.size());
}

uint32_t IndexedTable::TakeAll(std::vector<BufferArray>& out) {
  out.clear();
  WriteLock();
  uint32_t count = 0;
  try {
    // The room for all rows is made first, so the pushes below do not reallocate halfway through
    // the moves.
    out.reserve(count_);
    for (Row* row = first_; row; row = row->next) out.push_back(std::move(row->values));
    count = count_;
    FreeRows();
  } catch (const std::bad_alloc&) {
    out.clear();  // reserve failed before anything moved
  }
  WriteUnlock();
  return count;
}
