// String: the text type of every program, a byte string in the ANSI code page.
//
// A String is a value: a length and a heap copy of the bytes with a
// terminating 0 of its own. Construction and assignment copy; the destructor
// frees. A String may hold 0 bytes inside (built from bytes and a count);
// comparisons, searches and concatenations work on the text up to its first
// 0 byte, while Length() and View() cover every byte held.
//
// Nothing throws: when memory runs out the String is left empty.
//
// Thread contract: a String belongs to one thread at a time; const members
// may be used from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

class String {
 public:
  // An empty String.
  String() noexcept;
  // A copy of a NUL-terminated text; a null pointer gives the empty String.
  String(const char* text);  // NOLINT: implicit by design
  // A copy of `size` bytes, which may include 0 bytes; a 0 byte is added.
  String(const char* data, uint32_t size);
  // A copy of every byte of the view (inner 0 bytes included).
  String(std::string_view text);    // NOLINT: implicit by design
  String(const std::string& text);  // NOLINT: implicit by design
  String(const String& other);
  String(String&& other) noexcept;
  ~String();

  // Replace the content by a copy; assigning a String to itself changes
  // nothing.
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  String& operator=(const char* text);

  // The characters, always NUL-terminated, never null.
  const char* CStr() const { return chars_; }
  const char* Data() const { return chars_; }
  // The byte count, not counting the terminator.
  uint32_t Length() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  // Every byte held, inner 0 bytes included.
  std::string_view View() const { return std::string_view(chars_, length_); }
  // The text up to its first 0 byte, the part that comparisons look at.
  std::string_view Text() const;
  std::string Str() const { return std::string(chars_, length_); }

  // The byte at `position` as an unsigned value; 0 when the position is not
  // below the length.
  unsigned char CharAt(uint32_t position) const;

  // A new String: this text followed by the other, each up to its first 0
  // byte. Empty when memory runs out.
  String operator+(const String& other) const;
  String operator+(const char* text) const;

  // Equal byte for byte up to the terminator (the first 0 byte).
  bool operator==(const String& other) const;
  bool operator==(const char* text) const;
  bool operator!=(const String& other) const { return !(*this == other); }
  bool operator!=(const char* text) const { return !(*this == text); }
  // Order by the first differing byte, compared unsigned; a proper prefix is
  // the smaller.
  bool operator<(const String& other) const;
  bool operator>(const String& other) const;

  // Equal when the ASCII letters are compared without regard to case.
  bool EqualsIgnoreCase(const String& other) const;
  // The other text occurs anywhere in this one, both lower-cased as by
  // ToLower; the empty text is contained in every String.
  bool ContainsIgnoreCase(const String& other) const;

  // A copy with the bytes 'A' to 'Z' lowered; every other byte unchanged.
  String ToLower() const;
  // A copy without the leading and trailing runs of `separator`.
  String Trim(char separator) const;
  // A copy without the runs of `separator` at both ends and with every
  // inner run cut to one.
  String Normalize(char separator) const;

  // A String built as by printf; empty when formatting fails.
  static String Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

 private:
  // Makes this String a copy of `size` bytes; empty when memory runs out.
  void AssignBytes(const char* data, size_t size);
  void Release() noexcept;
  // Takes ownership of `block`, which holds `size` bytes and a 0 after them.
  void Adopt(char* block, size_t size) noexcept;

  uint32_t length_;
  char* chars_;  // length_ + 1 bytes, or the shared empty text
};

// ASCII-only case folding, as String uses it.
inline char AsciiToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::ostream& operator<<(std::ostream& out, const String& text);

// Hashes the part that equality compares: the text up to its first 0 byte.
template <>
struct std::hash<String> {
  size_t operator()(const String& s) const noexcept {
    return std::hash<std::string_view>()(s.Text());
  }
};
