// Tokenizer: splits a text at one separator character ("|" in the account
// and pair lists, "\" in paths).
//
// Empty tokens count: with '|' the text "a||b" has three tokens and "a|" has
// two, the last of them empty. The usual sequence is SetText, SetSeparator,
// CountTokens once, then NextToken that many times; after the last token
// NextToken yields empty Strings.
//
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/String.h"

class Tokenizer {
 public:
  static constexpr char kDefaultSeparator = ' ';

  // Separator blank, empty text, no tokens.
  Tokenizer();
  // A copy of `text` with the cursor at its start.
  explicit Tokenizer(const String& text, char separator = kDefaultSeparator);
  Tokenizer(const Tokenizer&) = default;
  Tokenizer& operator=(const Tokenizer&) = default;

  // Copies the text and puts the cursor at its first byte; returns 1.
  int SetText(const String& text);
  // Returns 1.
  int SetSeparator(char separator);

  // The number of tokens left from the cursor: 0 without a cursor or with
  // nothing left after it, else 1 plus the separators left.
  uint32_t CountTokens() const;
  // The next token as a new String; the empty String once none is left.
  String NextToken();

 private:
  static constexpr uint32_t kNoCursor = UINT32_MAX;

  char separator_;
  String text_;
  uint32_t cursor_;  // where the next token begins, or kNoCursor
};
