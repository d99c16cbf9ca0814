// EntryArray: the accounts a search or a user list returns, a fixed array of
// AccountEntry whose out-of-range index yields an empty (default) entry.
//
// Allocate(n) makes n default entries, once. Moved, never copied. Thread
// contract: one thread at a time.
#pragma once

#include "accounts/AccountEntry.h"
#include "foundation/FixedArray.h"

class EntryArray : public FixedArray<AccountEntry> {
 public:
  using FixedArray<AccountEntry>::FixedArray;
};
