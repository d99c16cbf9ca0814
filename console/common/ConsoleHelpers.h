// The small text helpers of the console's windows and the wizards.
//
// Stateless; safe from any thread.
#pragma once

#include "foundation/String.h"

// Removes the leading and trailing blanks (0x20 only; tabs stay) in place.
// Returns 1.
int TrimBlanks(String& text);

// 1 when every character is 0-9, a-z, A-Z or '_' (also for an empty text),
// else 0.
int IsValidUserName(const String& text);
