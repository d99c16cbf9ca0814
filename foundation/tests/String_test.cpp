#include "foundation/String.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "foundation/StringArray.h"
#include "foundation/Tokenizer.h"

namespace {

String Bytes(std::initializer_list<unsigned char> bytes) {
  // The local string dies on return, so the String must hold its own copy of the bytes.
  std::string s(bytes.begin(), bytes.end());
  return String(std::string_view(s));
}

TEST(String, EmptyValueIsTerminatedText) {
  String s;
  EXPECT_EQ(s.Length(), 0u);
  ASSERT_NE(s.CStr(), nullptr);
  EXPECT_EQ(s.CStr()[0], 0);
  // The cast picks the character pointer constructor; null is taken as empty text.
  EXPECT_EQ(String(static_cast<const char*>(nullptr)), "");
}

TEST(String, BytesWithInnerZeroCompareAsTextUpToTheZero) {
  String s("a\0b", 3);
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(s.CStr()[3], 0);
  EXPECT_TRUE(s == "a");
  EXPECT_FALSE(s != "a");
  // Joining takes the text up to the zero, so "a" and "c" give two bytes and the inner zero and
  // "b" are dropped.
  String joined = s + "c";
  EXPECT_EQ(joined.Length(), 2u);
  EXPECT_EQ(joined.View(), "ac");
  EXPECT_EQ(s.View(), std::string_view("a\0b", 3));
}

TEST(String, CharAtIsUnsignedAndZeroPastTheEnd) {
  String s = Bytes({200, 'x'});
  EXPECT_EQ(s.CharAt(0), 200);
  EXPECT_EQ(s.CharAt(1), 'x');
  EXPECT_EQ(s.CharAt(2), 0);
  // The largest index catches a bounds check written as index + 1, which would wrap to 0 and pass.
  EXPECT_EQ(s.CharAt(UINT32_MAX), 0);
}

TEST(String, CopiesAreIndependent) {
  String a("bob");
  String b(a);
  String c;
  c = a;
  a = "alice";
  EXPECT_EQ(b, "bob");
  EXPECT_EQ(c, "bob");
  c = c;  // self-assignment keeps the value
  EXPECT_EQ(c, "bob");
  // The source lies in the block being replaced, so the assignment has to copy it before the block
  // is released.
  c = c.CStr() + 1;  // a text inside the String's own block
  EXPECT_EQ(c, "ob");
  String moved(std::move(a));
  EXPECT_EQ(moved, "alice");
  EXPECT_EQ(a.Length(), 0u);  // NOLINT: moved-from is empty by contract
}

TEST(String, OrderIsByUnsignedBytesWithPrefixSmaller) {
  struct Case {
    String left, right;
    bool less, greater;
  };
  // Byte 200 sorts after "A" (65), although as a signed char it would be negative and sort before
  // it.
  const Case cases[] = {
      {"ab", "abc", true, false},     {"b", "ab", false, true}, {Bytes({200}), "A", false, true},
      {"same", "same", false, false}, {"", "a", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left < c.right, c.less) << c.left << " < " << c.right;
    EXPECT_EQ(c.left > c.right, c.greater) << c.left << " > " << c.right;
  }
}

TEST(String, CaseIgnoringOperationsFoldAsciiOnly) {
  EXPECT_TRUE(String("Hello").EqualsIgnoreCase("hELLO"));
  EXPECT_FALSE(String("Hello").EqualsIgnoreCase("Hell"));
  // 196 and 228 differ by 32, just as "A" and "a" do, so folding applied to every byte would
  // wrongly make them equal.
  EXPECT_FALSE(Bytes({196}).EqualsIgnoreCase(Bytes({228})));  // no folding above 127
  EXPECT_TRUE(String("Hello").ContainsIgnoreCase("LL"));
  EXPECT_TRUE(String("Hello").ContainsIgnoreCase(""));
  EXPECT_TRUE(String("").ContainsIgnoreCase(""));
  EXPECT_FALSE(String("Hello").ContainsIgnoreCase("hellos"));
  // The match runs to the end of the text and then needs one more character, which must not be
  // read past the end.
  EXPECT_FALSE(String("Hello").ContainsIgnoreCase("lo!"));
  EXPECT_EQ(Bytes({196, 66, 67}).ToLower(), Bytes({196, 98, 99}));
  // "@" and "[" are the neighbours of "A" and "Z" and catch a range that is one too wide.
  EXPECT_EQ(String("[AZ@az]").ToLower(), "[az@az]");
}

TEST(String, TrimAndNormalize) {
  struct Case {
    const char* text;
    char separator;
    const char* trimmed;
    const char* normalized;
  };
  // Trim removes separators at both ends only, while Normalize also shrinks each inner run to one:
  // "a||||b|c" stays as it is under Trim and becomes "a|b|c" under Normalize.
  const Case cases[] = {
      {"  a   b  ", ' ', "a   b", "a b"},
      {"   ", ' ', "", ""},
      {"", ' ', "", ""},
      {"||a|b||", '|', "a|b", "a|b"},
      {"a||||b|c", '|', "a||||b|c", "a|b|c"},
      {"x", '|', "x", "x"},
  };
  for (const Case& c : cases) {
    String s(c.text);
    EXPECT_EQ(s.Trim(c.separator), c.trimmed) << '"' << c.text << '"';
    EXPECT_EQ(s.Normalize(c.separator), c.normalized) << '"' << c.text << '"';
    EXPECT_EQ(s, c.text) << "the operations leave the String unchanged";
  }
}

TEST(String, FormatAndHash) {
  EXPECT_EQ(String::Format("%04d/%02d %s", 2024, 3, "AM"), "2024/03 AM");
  EXPECT_EQ(String::Format("%s", "").Length(), 0u);
  // "a" and the three bytes compare equal, so the hash must stop at the zero as well or the set
  // would keep both.
  std::unordered_set<String> set{"a", String("a\0z", 3)};
  EXPECT_EQ(set.size(), 1u) << "equal texts hash alike";
}

TEST(Tokenizer, CountsAndYieldsTokensIncludingEmptyOnes) {
  struct Case {
    const char* text;
    uint32_t count;
    std::vector<std::string> tokens;
  };
  // A text with n separators has n + 1 tokens, empty ones included, so "a|" has two. The empty
  // text is the exception with none.
  const Case cases[] = {
      {"a|b", 2, {"a", "b"}}, {"a||b", 3, {"a", "", "b"}},
      {"a|", 2, {"a", ""}},   {"|", 2, {"", ""}},
      {"x", 1, {"x"}},        {"", 0, {}},
  };
  for (const Case& c : cases) {
    Tokenizer t;
    t.SetText(c.text);
    t.SetSeparator('|');
    ASSERT_EQ(t.CountTokens(), c.count) << c.text;
    for (const std::string& expected : c.tokens) EXPECT_EQ(t.NextToken().Str(), expected) << c.text;
    EXPECT_EQ(t.CountTokens(), 0u) << c.text;
    EXPECT_EQ(t.NextToken(), "") << c.text;
  }
}

TEST(Tokenizer, DefaultSeparatorIsBlankAndCountFollowsTheCursor) {
  Tokenizer none;
  EXPECT_EQ(none.CountTokens(), 0u);
  EXPECT_EQ(none.NextToken(), "");
  Tokenizer t(String("one two three"));
  EXPECT_EQ(t.NextToken(), "one");
  // The count covers the tokens still ahead, so it falls from 3 to 2 after one read.
  EXPECT_EQ(t.CountTokens(), 2u);
  Tokenizer path(String("C:\\a\\b"), '\\');
  EXPECT_EQ(path.NextToken(), "C:");
  EXPECT_EQ(path.NextToken(), "a");
  EXPECT_EQ(path.NextToken(), "b");
}

TEST(StringArray, AllocatesOnceAndHandsOutEmptyOutOfRange) {
  StringArray a;
  EXPECT_EQ(a.Count(), 0u);
  // A refused size of 0 does not use up the one allocation, as the next call shows.
  EXPECT_EQ(a.Allocate(0), 0);
  ASSERT_EQ(a.Allocate(2), 1);
  a.At(0) = "first";
  a.At(1) = "second";
  EXPECT_EQ(a.Allocate(5), 0);
  EXPECT_EQ(a.Count(), 2u);
  EXPECT_EQ(a.At(0), "first");
  a.At(2) = "lost";  // out of range: goes to the empty member
  // The write above went to the shared spare element, which must read as empty again on the next
  // bad index.
  EXPECT_EQ(a.At(2), "");
  const StringArray& constant = a;
  EXPECT_EQ(constant.At(7), "");
  EXPECT_EQ(constant.At(1), "second");
}

}  // namespace
