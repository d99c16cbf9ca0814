#include "console/common/ConsoleHelpers.h"

int TrimBlanks(String& text) {
  text = text.Trim(' ');
  return 1;
}

int IsValidUserName(const String& text) {
  for (uint32_t i = 0; i < text.Length(); ++i) {
    const unsigned char c = text.CharAt(i);
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!ok) return 0;
  }
  return 1;
}
