/*
 * Fills address pairs from request addresses and copies pair arrays item by item, reusing the
 * storage when the counts match.
 */
#include "accounts/AddressPair.h"

#include "accounts/RequestAddress.h"

int AddressPair::FromRequestAddress(const RequestAddress& address) {
  first = ContactAddress(address.GetRequesteeUserName(), address.GetRequesteeServerName());
  second = ContactAddress(address.GetRequesterUserName(), address.GetRequesterServerName());
  return 1;
}

AddressPairArray::AddressPairArray(const AddressPairArray& other) { *this = other; }

AddressPairArray& AddressPairArray::operator=(const AddressPairArray& other) {
  if (this == &other || other.Count() == 0) return *this;
  if (Count() != other.Count()) {
    // Allocate refuses an array that holds items, so going from 5 pairs to 3 starts from a fresh
    // one; if allocation then fails, the array ends empty.
    items_ = FixedArray<AddressPair>();
    if (!items_.Allocate(other.Count())) return *this;
  }
  for (uint32_t i = 0; i < other.Count(); ++i) items_.At(i) = other.At(i);
  return *this;
}

int AddressPairArray::Allocate(uint32_t n) { return items_.Allocate(n); }
