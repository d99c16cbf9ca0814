// Pair lists: keyed tables of address pairs with a text form.
//
// WatcheePairList is keyed by the FIRST address of each pair (the users that
// a presence request names). PairList is keyed by the SECOND address (an
// account's pending list and its watcher list) and carries the broadcast
// state that coalesces status broadcasts of its account.
//
// Text form of both: for every pair in insertion order the key of the first
// address, ";", the key of the second; the pairs joined by "|", with no
// leading or trailing "|"; the empty list is the empty text.
//
// Broadcast state of a PairList (PairList::OnBroadcastEvent), over Idle
// (pending 0, in progress 0), Running (0, 1) and Running with pending (1, 1):
//
//   state                 event 1 (new status)     event 2 (broadcast done)
//   Idle                  Running, 1 (start one)   Idle, 0
//   Running               Running with pending, 0  Idle, 0
//   Running with pending  unchanged, 0             Running, 1 (start the next)
//
// so several changes during one broadcast cause one more broadcast, of the
// status current then.
//
// Thread contract: that of PairTable; the server serialises the changes of
// one account's lists and broadcast state.
#pragma once

#include <cstdint>

#include "accounts/AddressPair.h"
#include "accounts/PairTable.h"
#include "foundation/String.h"

class WatcheePairList : public PairTable {
 public:
  WatcheePairList() = default;

  // Stores a copy of the pair (remote flag included) under its first
  // address's key: 1, also when that key is present already; 0 when memory
  // runs out.
  int Insert(const AddressPair& pair);
  // 1 when a pair's first address has the address's key.
  int Contains(const ContactAddress& address) const;
  // Replaces the pairs by those of the text form: 1 when every token was
  // taken; 0 at the first token that is not two addresses joined by ";"
  // (the pairs before it stay).
  int Parse(const String& text);
  // `out` becomes the text form. Returns 1.
  int Format(String& out) const;
};

class PairList : public PairTable {
 public:
  static constexpr int32_t kEventNewStatus = 1;
  static constexpr int32_t kEventBroadcastDone = 2;

  PairList() = default;

  // As WatcheePairList, keyed by the second address.
  int Insert(const AddressPair& pair);
  // Removes the pair whose second address has the address's key and deletes
  // it: 1; 0 when absent.
  int Remove(const ContactAddress& address);
  int Contains(const ContactAddress& address) const;
  int Parse(const String& text);
  int Format(String& out) const;
  String ToText() const { return FormatPairs(); }

  // The broadcast state machine (table above): 1 when a broadcast is to be
  // started. Other events return 0 and change nothing; so does an invalid
  // list.
  int OnBroadcastEvent(int32_t event);
  // Sets both flags. Returns 1.
  int SetBroadcastState(int32_t pending, int32_t in_progress);
  int32_t GetPending() const { return pending_; }
  int32_t GetInProgress() const { return in_progress_; }

 private:
  int32_t pending_ = 0;
  int32_t in_progress_ = 0;
};
