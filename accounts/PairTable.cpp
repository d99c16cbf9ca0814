/*
 * Keeps heap copies of address pairs in an indexed table, one row for each key. Rows hold plain
 * pointers, so RemoveKey and Empty delete the pair of each row they take out, holding
 * pairs_lifetime_ alone. Pairs holds the same lock shared while it copies, and the array and text
 * forms are built from those copies.
 */
#include "accounts/PairTable.h"

#include <new>
#include <vector>

#include "foundation/IndexedTable.h"
#include "foundation/SlotRecord.h"
#include "foundation/Tokenizer.h"
#include "platform/Thread.h"

namespace {

// Separates the two addresses of a pair in the text form.
constexpr char kPairSeparator = ';';

// Lookups must use the encoding that the key column holds, or no row would match.
ByteBuffer KeyOf(const String& key) { return SlotRecord::EncodeText(key); }

}  // namespace

PairTable::PairTable() : rows_(new (std::nothrow) IndexedTable(kColumns, kBuckets)) {
  valid_ = rows_ ? 1 : 0;
}

PairTable::~PairTable() {
  // Freeing takes the table's lock, a wait that a thread being stopped
  // would otherwise leave by an exception out of this destructor.
  platform::UninterruptibleScope freeing;
  Destroy();
}

uint32_t PairTable::Count() const { return IsValid() ? rows_->Count() : 0; }

int PairTable::InsertPair(const String& key, const AddressPair& pair) {
  if (!IsValid()) return 0;
  // This check and the insert below are separate steps; the owner's serialising keeps two inserts
  // of one key from both passing it.
  if (ContainsKey(key)) return 1;
  AddressPair* owned = new (std::nothrow) AddressPair(pair);
  if (!owned) return 0;
  PairRow row;
  // The pair belongs to this function until the row is in the table, so a failure at any of the
  // three steps deletes it here.
  if (!row.SetKey(key) || !row.SetPair(owned) || !rows_->Insert(row)) {
    delete owned;
    return 0;
  }
  return 1;
}

int PairTable::RemoveKey(const String& key) {
  if (!IsValid()) return 0;
  // Taken before the row is removed: a reader may already have the row's pointer from its snapshot
  // and must finish copying first.
  std::unique_lock<std::shared_mutex> freeing(pairs_lifetime_);
  const BufferArray row = rows_->Remove(PairRow::kKey, KeyOf(key));
  if (row.Count() == 0) return 0;
  delete PairRow(row).GetPair();
  return 1;
}

int PairTable::ContainsKey(const String& key) const {
  if (!IsValid()) return 0;
  return rows_->Find(PairRow::kKey, KeyOf(key)).Count() != 0 ? 1 : 0;
}

void PairTable::Empty() {
  if (!IsValid()) return;
  std::unique_lock<std::shared_mutex> freeing(pairs_lifetime_);
  std::vector<BufferArray> rows;
  rows_->TakeAll(rows);
  for (const BufferArray& row : rows) delete PairRow(row).GetPair();
}

// May be called twice, as when the destructor follows an explicit call: Empty returns at once on
// an invalid table and the reset does nothing.
int PairTable::Destroy() {
  Empty();
  rows_.reset();
  valid_ = 0;
  return 1;
}

std::vector<AddressPair> PairTable::Pairs() const {
  std::vector<AddressPair> pairs;
  if (!IsValid()) return pairs;
  std::shared_lock<std::shared_mutex> reading(pairs_lifetime_);
  std::vector<BufferArray> rows;
  rows_->Snapshot(rows);
  pairs.reserve(rows.size());
  for (const BufferArray& row : rows) pairs.push_back(*PairRow(row).GetPair());
  return pairs;
}

int PairTable::ToPairArray(AddressPairArray& out) const {
  if (!IsValid()) return 0;
  // The array is sized from this copy and not from Count, which a change running beside it could
  // make differ.
  const std::vector<AddressPair> pairs = Pairs();
  if (pairs.empty()) return 1;
  AddressPairArray copy;
  if (!copy.Allocate(static_cast<uint32_t>(pairs.size()))) return 0;
  for (uint32_t i = 0; i < pairs.size(); ++i) copy.At(i) = pairs[i];
  // Assigned last, so a failed allocation leaves the caller's array as it was.
  out = copy;
  return 1;
}

String PairTable::FormatPairs() const {
  std::string text;
  for (const AddressPair& pair : Pairs()) {
    if (!text.empty()) text += kListSeparator;
    text += pair.first.Key().View();
    text += kPairSeparator;
    text += pair.second.Key().View();
  }
  return String(text);
}

int PairTable::ParsePairs(const String& text, bool key_by_first) {
  if (!IsValid()) return 0;
  // The old pairs go before the text is looked at, so a failed parse does not bring them back.
  Empty();
  const String trimmed = text.Trim(kListSeparator);
  if (trimmed.IsEmpty()) return 1;
  Tokenizer tokens(trimmed, kListSeparator);
  for (uint32_t n = tokens.CountTokens(); n > 0; --n) {
    Tokenizer parts(tokens.NextToken().Trim(kPairSeparator), kPairSeparator);
    if (parts.CountTokens() != 2) return 0;
    AddressPair pair;
    if (!pair.first.Parse(parts.NextToken()) || !pair.second.Parse(parts.NextToken())) return 0;
    // A repeated key is no error: InsertPair returns 1 and the first pair stays.
    if (!InsertPair(key_by_first ? pair.first.Key() : pair.second.Key(), pair)) return 0;
  }
  return 1;
}
