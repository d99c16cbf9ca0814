// StringArray: a fixed array of Strings (the user list of a system message).
//
// Allocate once with the number of items, then fill them through At. An
// index out of range yields an empty String. Thread contract: one thread at
// a time.
#pragma once

#include "foundation/FixedArray.h"
#include "foundation/String.h"

class StringArray : public FixedArray<String> {
 public:
  using FixedArray<String>::FixedArray;
};
