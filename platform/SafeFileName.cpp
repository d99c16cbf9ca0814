/*
 * Escapes names byte by byte into file names, and lowers ASCII case without consulting the locale.
 */
#include "platform/SafeFileName.h"

namespace platform {

std::string SafeFileName(const std::string& name) {
  // Unambiguous, since every other '%' in a result has two hex digits after it.
  if (name.empty()) return "%";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    // Unsigned keeps the kHex index from going negative: 0xE9 gives 14 and 9, hence "%E9".
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || (c == '.' && i > 0);
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string LowerAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace platform
