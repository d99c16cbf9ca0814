// PairTable: the keyed table of address pairs that ContactSet,
// WatcheePairList and PairList share.
//
// Rows live in an IndexedTable of 2 columns and 293 buckets: PairRow {the
// key text, searched; the AddressPair, which the table owns}. Rows keep their
// insertion order, and every listing and text form follows it. A key occurs
// at most once: inserting a pair whose key is present changes nothing. A
// table whose index could not be made is invalid and refuses every operation
// with 0.
//
// Thread contract: whoever owns a list serialises its changes (the server,
// per account). Reading may run beside a change: the listings copy the pairs
// under a lock that removal holds while it frees them, so a reader never
// follows a pair that is being deleted. Not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "accounts/AddressPair.h"
#include "foundation/String.h"

class IndexedTable;

class PairTable {
 public:
  static constexpr uint32_t kColumns = 2;
  static constexpr uint32_t kBuckets = 293;
  // Separates the pairs (or contacts) of a text form.
  static constexpr char kListSeparator = '|';

  PairTable(const PairTable&) = delete;
  PairTable& operator=(const PairTable&) = delete;

  // `out` becomes copies of every pair, in insertion order: 1. An empty
  // table leaves `out` untouched and returns 1; 0 when the table is invalid
  // or memory runs out.
  int ToPairArray(AddressPairArray& out) const;
  // Takes all rows out, deletes their pairs and the table; the table is
  // invalid afterwards. Returns 1.
  int Destroy();

  bool IsValid() const { return valid_ != 0; }
  // The number of pairs; 0 for an invalid table.
  uint32_t Count() const;

 protected:
  // Makes the table.
  PairTable();
  // Destroy.
  ~PairTable();

  // Stores a copy of `pair` under `key`: 1, also when the key is present
  // already (nothing changes then); 0 when the table is invalid or memory
  // runs out.
  int InsertPair(const String& key, const AddressPair& pair);
  // Removes the row of `key` and deletes its pair: 1; 0 when absent.
  int RemoveKey(const String& key);
  // 1 when a row of `key` exists.
  int ContainsKey(const String& key) const;
  // Deletes every pair; the table stays valid.
  void Empty();
  // Copies of the pairs in insertion order; none for an invalid table.
  std::vector<AddressPair> Pairs() const;

  // The pair-list text form: for each pair "first key;second key", joined by
  // "|".
  String FormatPairs() const;
  // Empties the table, then inserts the pairs of a pair-list text form,
  // keyed by their first or second address. Parsing stops at the first
  // token that is not two addresses joined by ";" and returns 0, keeping
  // the pairs inserted before it; 1 when every token was taken.
  int ParsePairs(const String& text, bool key_by_first);

 private:
  std::unique_ptr<IndexedTable> rows_;
  int32_t valid_ = 0;
  // Held shared while pairs are copied out, alone while they are freed.
  mutable std::shared_mutex pairs_lifetime_;
};
