/*
 * Holds byte texts on the heap, with one shared static byte standing for every empty value. The
 * copying constructors start empty and call AssignBytes, which allocates, copies and terminates a
 * block and passes it to Adopt; concatenation, Normalize and Format fill a block of their own and
 * end in Adopt too. Release frees the held block and falls back to the shared byte, so chars_ is
 * never null and the shared byte is never deleted. Allocation uses the non-throwing new, and a
 * failure shows only as an empty result.
 */
#include "foundation/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>

namespace {

// Every empty String points here, so that an empty value needs no block and
// making one cannot fail.
char kEmptyText[1] = {0};

size_t TextLength(const char* text) { return text ? std::strlen(text) : 0; }

// The text of `s` up to its first 0 byte.
std::string_view TextOf(const String& s) { return std::string_view(s.CStr()); }

}  // namespace

String::String() noexcept : length_(0), chars_(kEmptyText) {}

String::String(const char* text) : String() { AssignBytes(text, TextLength(text)); }

// A null pointer forces the size to 0, so AssignBytes returns before its memcpy could read from
// null.
String::String(const char* data, uint32_t size) : String() { AssignBytes(data, data ? size : 0); }

String::String(std::string_view text) : String() { AssignBytes(text.data(), text.size()); }

String::String(const std::string& text) : String() { AssignBytes(text.data(), text.size()); }

String::String(const String& other) : String() { AssignBytes(other.chars_, other.length_); }

// The source must be pointed at the shared byte, or both destructors would free the same block.
String::String(String&& other) noexcept : length_(other.length_), chars_(other.chars_) {
  other.length_ = 0;
  other.chars_ = kEmptyText;
}

String::~String() { Release(); }

String& String::operator=(const String& other) {
  if (this != &other) AssignBytes(other.chars_, other.length_);
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    Release();
    length_ = other.length_;
    chars_ = other.chars_;
    other.length_ = 0;
    other.chars_ = kEmptyText;
  }
  return *this;
}

String& String::operator=(const char* text) {
  // The text may lie inside this String's own block: copy before freeing.
  if (text == chars_) return *this;
  String copy(text);
  *this = std::move(copy);
  return *this;
}

void String::Release() noexcept {
  if (chars_ != kEmptyText) delete[] chars_;
  chars_ = kEmptyText;
  length_ = 0;
}

// The new block is filled before Adopt frees the old one, so `data` may lie inside this String.
// The longest text is 4294967294 bytes: a size of 4294967295 or more leaves the String empty,
// which keeps the cast to the 32-bit length_ exact.
void String::AssignBytes(const char* data, size_t size) {
  if (size == 0 || size >= std::numeric_limits<uint32_t>::max()) {
    Release();
    return;
  }
  char* block = new (std::nothrow) char[size + 1];
  if (!block) {
    Release();
    return;
  }
  std::memcpy(block, data, size);
  block[size] = 0;
  Adopt(block, size);
}

// `block` must come from new char[] and must not be the block already held, because Release runs
// first.
void String::Adopt(char* block, size_t size) noexcept {
  Release();
  chars_ = block;
  length_ = static_cast<uint32_t>(size);
}

std::string_view String::Text() const { return TextOf(*this); }

// The cast keeps high bytes positive: 0xE9 gives 233. A result of 0 can also be an inner 0 byte,
// not just a position past the end.
unsigned char String::CharAt(uint32_t position) const {
  return position < length_ ? static_cast<unsigned char>(chars_[position]) : 0;
}

String String::operator+(const String& other) const { return *this + other.chars_; }

// Both sides are cut at their first 0 byte, so the bytes "ab\0c" plus "d" give "abd". The result
// gets a separate block, so `text` may point into this String.
String String::operator+(const char* text) const {
  std::string_view left = Text();
  std::string_view right(text ? text : "");
  size_t size = left.size() + right.size();
  if (size == 0 || size >= std::numeric_limits<uint32_t>::max()) return String();
  char* block = new (std::nothrow) char[size + 1];
  if (!block) return String();
  std::memcpy(block, left.data(), left.size());
  std::memcpy(block + left.size(), right.data(), right.size());
  block[size] = 0;
  String result;
  result.Adopt(block, size);
  return result;
}

// The lengths are not compared first, since Strings of different length_ are equal when they
// differ only after a 0 byte.
bool String::operator==(const String& other) const {
  return std::strcmp(chars_, other.chars_) == 0;
}

bool String::operator==(const char* text) const {
  return std::strcmp(chars_, text ? text : "") == 0;
}

// strcmp compares as unsigned char, which is the order wanted.
bool String::operator<(const String& other) const { return std::strcmp(chars_, other.chars_) < 0; }

bool String::operator>(const String& other) const { return std::strcmp(chars_, other.chars_) > 0; }

bool String::EqualsIgnoreCase(const String& other) const {
  std::string_view a = Text();
  std::string_view b = other.Text();
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  }
  return true;
}

bool String::ContainsIgnoreCase(const String& other) const {
  std::string_view hay = Text();
  std::string_view needle = other.Text();
  if (needle.size() > hay.size()) return false;
  // With "Hello" and "LL" the starts 0 to 3 are possible and 2 matches. An empty needle matches at
  // start 0 without a comparison, even in an empty text.
  for (size_t start = 0; start + needle.size() <= hay.size(); ++start) {
    size_t i = 0;
    while (i < needle.size() && AsciiToLower(hay[start + i]) == AsciiToLower(needle[i])) {
      ++i;
    }
    if (i == needle.size()) return true;
  }
  return false;
}

String String::ToLower() const {
  String result(*this);
  // The lengths differ only when the copy ran out of memory. An empty result skips the loop, so
  // the shared byte is not written.
  if (result.length_ != length_) return String();
  for (uint32_t i = 0; i < result.length_; ++i) {
    result.chars_[i] = AsciiToLower(result.chars_[i]);
  }
  return result;
}

String String::Trim(char separator) const {
  std::string_view text = Text();
  size_t first = text.find_first_not_of(separator);
  if (first == std::string_view::npos) return String();
  size_t last = text.find_last_not_of(separator);
  // For "--a-b--" and '-', first is 2 and last is 4, so the 3 bytes "a-b" remain.
  return String(text.substr(first, last - first + 1));
}

String String::Normalize(char separator) const {
  std::string_view text = Text();
  if (text.empty()) return String();
  // The result is never longer than the text.
  char* block = new (std::nothrow) char[text.size() + 1];
  if (!block) return String();
  size_t size = 0;
  bool pending = false;  // a separator run lies between two tokens
  for (char c : text) {
    if (c == separator) {
      // A run before the first token leaves `pending` false and vanishes; a run at the end sets
      // it, but no later byte writes the separator. With blanks, "  a  b " becomes "a b".
      pending = size > 0;
      continue;
    }
    if (pending) block[size++] = separator;
    pending = false;
    block[size++] = c;
  }
  String result;
  if (size == 0) {
    delete[] block;
    return result;
  }
  block[size] = 0;
  result.Adopt(block, size);
  return result;
}

String String::Format(const char* format, ...) {
  if (!format) return String();
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up `args`, so the writing call needs its own copy taken beforehand. A
  // negative size, which reports a formatting error, gives the empty String just as 0 does.
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  String result;
  if (size > 0) {
    char* block = new (std::nothrow) char[static_cast<size_t>(size) + 1];
    if (block) {
      std::vsnprintf(block, static_cast<size_t>(size) + 1, format, again);
      result.Adopt(block, static_cast<size_t>(size));
    }
  }
  va_end(again);
  return result;
}

std::ostream& operator<<(std::ostream& out, const String& text) { return out << text.View(); }
