/*
 * Wraps text in single quotes, inside which the shell expands nothing.
 */
#include "platform/testing/ShellQuote.h"

namespace platform {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quote, adds an escaped one and reopens: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace platform
