// ContactSet: a set of contact addresses, the form of an account's allow list
// and block list.
//
// Each contact is kept as an AddressPair whose second address is the contact
// (first address empty, remote flag 0), keyed by the contact's key, in
// insertion order. Text form: the keys joined by "|", with no leading or
// trailing "|" (so always lower case); the empty set is the empty text. Lists
// that arrive as text are repaired silently: malformed entries are dropped
// and duplicates kept once.
//
// Thread contract: that of PairTable.
#pragma once

#include "accounts/ContactAddress.h"
#include "accounts/PairTable.h"
#include "foundation/String.h"

class ContactSet : public PairTable {
 public:
  ContactSet() = default;

  // Stores a copy of the address: 1, also when its key is present already;
  // 0 when memory runs out.
  int Insert(const ContactAddress& address);
  // Removes the address's contact: 1; 0 when absent.
  int Remove(const ContactAddress& address);
  // 1 when the address's contact is in the set.
  int Contains(const ContactAddress& address) const;
  // Empties the set, then inserts every "|"-separated token of the text that
  // ContactAddress::Parse accepts; other tokens (empty ones included) are
  // skipped. Returns 1.
  int Parse(const String& text);
  // Empties the set, then inserts the second address of every pair, in
  // order. Returns 1.
  int AssignFromPairs(const AddressPairArray& pairs);
  // `out` becomes the text form. Returns 1.
  int Format(String& out) const;
  String ToText() const;
};
