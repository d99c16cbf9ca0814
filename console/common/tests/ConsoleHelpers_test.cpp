/*
 * Checks the two text helpers against tables of inputs and results, with no window needed.
 */
#include "console/common/ConsoleHelpers.h"

#include <gtest/gtest.h>

namespace {

// Trimming stops at the first character that is not a blank, so a tab shields what lies behind it.
TEST(TrimBlanks, RemovesOnlyOuterBlanks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  two words  ", "two words"}, {"     ", ""}, {"", ""}, {"\tkept\t", "\tkept\t"},
      {" \tmixed\t ", "\tmixed\t"},
  };
  for (const Case& c : cases) {
    String text(c.in);
    EXPECT_EQ(TrimBlanks(text), 1);
    EXPECT_EQ(text, c.out) << "'" << c.in << "'";
  }
}

// The explicit length of 3 keeps the zero byte in the last name. Taken as a C string it would end
// after "a" and pass.
TEST(IsValidUserName, AcceptsLettersDigitsAndUnderscoresOnly) {
  struct Case {
    std::string_view name;
    int valid;
  } cases[] = {
      {"Alice_01", 1},  {"", 1},    {"a.b", 0}, {"a b", 0},
      {"\xe9t\xe9", 0}, {"x-y", 0}, {"Z9_", 1}, {std::string_view("a\0b", 3), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidUserName(String(c.name)), c.valid) << c.name;
  }
}

}  // namespace
