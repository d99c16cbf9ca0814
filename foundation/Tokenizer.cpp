/*
 * Walks a text with one cursor: NextToken cuts at the next separator and steps past it, while
 * CountTokens looks ahead from the same place without moving.
 */
#include "foundation/Tokenizer.h"

#include <algorithm>
#include <string_view>

Tokenizer::Tokenizer() : separator_(kDefaultSeparator), cursor_(kNoCursor) {}

Tokenizer::Tokenizer(const String& text, char separator) : Tokenizer() {
  SetSeparator(separator);
  SetText(text);
}

int Tokenizer::SetText(const String& text) {
  text_ = text;
  cursor_ = 0;
  return 1;
}

int Tokenizer::SetSeparator(char separator) {
  separator_ = separator;
  return 1;
}

// Tokens end at the text's first 0 byte, like every text operation.
uint32_t Tokenizer::CountTokens() const {
  if (cursor_ == kNoCursor) return 0;
  // The clamp keeps substr from throwing on a cursor past the end.
  std::string_view rest = text_.Text().substr(std::min<size_t>(cursor_, text_.Text().size()));
  if (rest.empty()) return 0;
  return 1 + static_cast<uint32_t>(std::count(rest.begin(), rest.end(), separator_));
}

String Tokenizer::NextToken() {
  if (cursor_ == kNoCursor) return String();
  std::string_view text = text_.Text();
  std::string_view rest = text.substr(std::min<size_t>(cursor_, text.size()));
  size_t at = rest.find(separator_);
  if (at == std::string_view::npos) {
    // Dropped, not set to the end: after "a|" a cursor of 2 still owes one empty token.
    cursor_ = kNoCursor;
    return String(rest);
  }
  cursor_ += static_cast<uint32_t>(at) + 1;
  return String(rest.substr(0, at));
}
