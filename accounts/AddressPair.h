// AddressPair: a presence relation between two users, the watched user
// (first, the requestee) and the watcher (second, the requester), with the
// remote flag of the watcher's address. AddressPairArray: a snapshot of
// pairs, handed between threads by value.
//
// Both are values, copied whole. Thread contract: one thread at a time.
#pragma once

#include <cstdint>

#include "accounts/ContactAddress.h"
#include "foundation/FixedArray.h"

class RequestAddress;

class AddressPair {
 public:
  // Two empty addresses, remote flag 0.
  AddressPair() = default;
  AddressPair(const ContactAddress& first_address, const ContactAddress& second_address,
              int32_t remote_flag = 0)
      : first(first_address), second(second_address), remote(remote_flag) {}

  // first := the requestee's user and server name, second := the
  // requester's; the remote flag is left as it is. Returns 1.
  int FromRequestAddress(const RequestAddress& address);

  ContactAddress first;   // the watched user
  ContactAddress second;  // the watcher
  // ContactAddress::IsRemote of the second address (-1, 0 or 1), set by the
  // handler that adds the pair: a status change is delivered directly when
  // it is 0 and forwarded to the watcher's server otherwise.
  int32_t remote = 0;
};

class AddressPairArray {
 public:
  // No items.
  AddressPairArray() = default;
  AddressPairArray(const AddressPairArray& other);
  // When `other` holds no items this array stays as it is; otherwise it ends
  // with copies of all of the other's pairs, in order.
  AddressPairArray& operator=(const AddressPairArray& other);

  // `n` default pairs, on an array without items: 1. 0 for n = 0, on an
  // array that holds items, or when memory runs out (the array is then
  // empty).
  int Allocate(uint32_t n);
  // Pair `i`; an empty pair when the array holds no items or `i` is not
  // below the count.
  AddressPair& At(uint32_t i) { return items_.At(i); }
  const AddressPair& At(uint32_t i) const { return items_.At(i); }
  uint32_t Count() const { return items_.Count(); }
  bool IsAllocated() const { return items_.IsAllocated(); }

 private:
  FixedArray<AddressPair> items_;
};
