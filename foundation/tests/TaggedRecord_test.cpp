/*
 * Checks a record of named values and its serialised form, in which each item is a name length,
 * the name, a value length and the value, with lengths as four bytes, low byte first. Small
 * helpers build such forms by hand, also with false lengths, so Parse is tested against bytes that
 * the record did not produce itself. The record keeps its form cached and Data, Length and
 * Serialize expose it, so many tests change an item and then compare the whole form. Names are
 * matched without regard to case throughout.
 */
#include "foundation/TaggedRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the form, so the result stays valid after the record changes and rebuilds its own.
Bytes FormOf(const TaggedRecord& r) { return Bytes(r.Data(), r.Data() + r.Length()); }

// One serialised item, lengths written as given so that bad lengths can be
// built too.
Bytes Item(std::string_view name, std::string_view value, uint32_t name_length,
           uint32_t value_length) {
  Bytes out;
  // Shifting by 0, 8, 16 and 24 writes the low byte first on any machine.
  auto word = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  word(name_length);
  out.insert(out.end(), name.begin(), name.end());
  word(value_length);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// The well-formed variant, with both lengths taken from the texts themselves.
Bytes Item(std::string_view name, std::string_view value) {
  return Item(name, value, static_cast<uint32_t>(name.size()), static_cast<uint32_t>(value.size()));
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

int Parse(TaggedRecord& r, const Bytes& bytes) {
  return r.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(TaggedRecord, SetIntGivesTheThirteenBytesAndParsesBack) {
  TaggedRecord r;
  ASSERT_EQ(r.SetInt("X", 1), 1);
  // Four bytes of name length, one of name, four of value length and four of value make 13.
  const Bytes expected = {1, 0, 0, 0, 'X', 4, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(FormOf(r), expected);
  ByteBuffer out;
  EXPECT_EQ(r.Serialize(out), 1);
  EXPECT_EQ(Bytes(out.Data(), out.Data() + out.Length()), expected);

  TaggedRecord parsed;
  ASSERT_EQ(Parse(parsed, expected), 1);
  EXPECT_EQ(parsed.ItemCount(), 1u);
  // The default -5 would show a failed lookup; finding 1 under "x" also proves that case is
  // ignored.
  EXPECT_EQ(parsed.GetInt("x", -5), 1);
  EXPECT_EQ(parsed.Data() == nullptr, false);
  EXPECT_EQ(FormOf(parsed), expected);
}

TEST(TaggedRecord, EmptyRecordIsZeroBytes) {
  TaggedRecord r;
  EXPECT_EQ(r.Length(), 0u);
  ByteBuffer out("stale");
  EXPECT_EQ(r.Serialize(out), 1);
  EXPECT_EQ(out.Length(), 0u);
  // The record is filled first, so that parsing zero bytes has something to clear; a null pointer
  // is fine with length 0.
  r.SetInt("A", 3);
  EXPECT_EQ(r.Parse(nullptr, 0), 1);
  EXPECT_EQ(r.ItemCount(), 0u);
  EXPECT_EQ(r.Length(), 0u);
  TaggedRecord blank;
  blank.Add("", nullptr, 0);
  EXPECT_EQ(FormOf(blank), Bytes(8, 0)) << "empty name and value: eight 0 bytes";
}

TEST(TaggedRecord, ParseRefusesBadFormsAndKeepsTheOldContent) {
  // The view needs its length of 4, since the value's last three bytes are zero.
  const Bytes good = Item("X", std::string_view("\x01\0\0\0", 4));
  Bytes longer = good;
  longer.push_back(0);
  const Bytes cut(good.begin(), good.end() - 1);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The item "ab", "v" is 4 + 2 + 4 + 1 = 11 bytes long. A false length can pass a check that adds
  // in 32 bits: the value starts at 10, and 10 + 0xFFFFFFF7 wraps to 1, which looks well inside
  // the 11. Lengths have to be compared with the bytes left instead. The last row has a sound
  // first item, and that must not be taken over either.
  const Case cases[] = {
      {"one byte too many", longer},
      {"cut to 12 bytes", cut},
      {"no room for a name length", Bytes{1, 0, 0}},
      {"name length past the end", Item("ab", "v", 200, 1)},
      {"value length past the end", Item("ab", "v", 2, 2)},
      {"name length near 2^32", Item("ab", "v", 0xFFFFFFFFu, 1)},
      {"name length wrapping onto the value", Item("ab", "v", 0xFFFFFFFCu, 1)},
      {"value length near 2^32", Item("ab", "v", 2, 0xFFFFFFFFu)},
      {"value length wrapping to a small item", Item("ab", "v", 2, 0xFFFFFFF7u)},
      {"good item then a bad one", Join({Item("a", "b"), Item("c", "d", 1, 9)})},
  };
  for (const Case& c : cases) {
    TaggedRecord r;
    r.SetString("Old", "content");
    // Taken before the failing Parse, so that a record changed halfway shows up in the comparison.
    const Bytes before = FormOf(r);
    EXPECT_EQ(Parse(r, c.bytes), 0) << c.what;
    EXPECT_EQ(FormOf(r), before) << c.what;
    EXPECT_EQ(r.GetString("old"), "content") << c.what;
  }
}

TEST(TaggedRecord, NamesAreUniqueIgnoringCaseAndSetTakesTheNewSpelling) {
  TaggedRecord r;
  EXPECT_EQ(r.SetString("Name", "a"), 1);
  // Add refuses a name that exists in any spelling, whereas Set replaces both the value and the
  // spelling in place.
  EXPECT_EQ(r.Add("NAME", "b", 1), 0);
  EXPECT_EQ(r.GetString("name"), "a");
  EXPECT_EQ(r.Set("NAME", "bb", 2), 1);
  EXPECT_EQ(r.ItemCount(), 1u);
  EXPECT_EQ(FormOf(r), Item("NAME", "bb"));
  // Replace needs an existing item and does not create one.
  EXPECT_EQ(r.Replace("missing", ByteBuffer("x")), 0);
  EXPECT_EQ(r.Add(static_cast<const char*>(nullptr), "v", 1), 1) << "null counts as empty name";
  EXPECT_EQ(r.GetString(""), "v");
}

TEST(TaggedRecord, LookupsFindTheFirstOfDuplicateNames) {
  TaggedRecord r;
  // Parse keeps duplicates that Add would refuse, so every lookup has to settle which one it
  // means.
  ASSERT_EQ(Parse(r, Join({Item("A", "first"), Item("a", "second")})), 1);
  EXPECT_EQ(r.ItemCount(), 2u);
  uint32_t length = 99;
  const uint8_t* value = r.Find("a", length);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(value), length), "first");
  EXPECT_EQ(r.GetValueLength("A"), 5u);
  r.Set("A", "1st", 3);
  // Set changed the first match only; the second item keeps its value and its place.
  EXPECT_EQ(FormOf(r), Join({Item("A", "1st"), Item("a", "second")}));
  length = 99;
  EXPECT_EQ(r.Find("none", length), nullptr);
  EXPECT_EQ(length, 99u) << "a miss leaves the out length alone";
  EXPECT_EQ(r.GetValue("none"), nullptr);
  EXPECT_EQ(r.GetValueLength("none"), 0u);
}

TEST(TaggedRecord, ReplacingParsedValuesKeepsOrderAndRebuildsTheForm) {
  TaggedRecord r;
  ASSERT_EQ(Parse(r, Join({Item("a", "xx"), Item("b", "yyyy"), Item("c", "zz")})), 1);
  // Kept to compare addresses: an unchanged pointer after the next Set means the form was not
  // rebuilt.
  const uint8_t* form = r.Data();
  // Same length: written through into the cached form, no rebuild.
  ASSERT_EQ(r.Set("C", "ZZ", 2), 1);
  EXPECT_EQ(r.Data(), form);
  EXPECT_EQ(FormOf(r), Join({Item("a", "xx"), Item("b", "yyyy"), Item("C", "ZZ")}));
  // One longer, one shorter by the same amount: the total is unchanged but
  // both new values are in the form.
  ASSERT_EQ(r.Set("a", "xxxx", 4), 1);
  ASSERT_EQ(r.Set("b", "yy", 2), 1);
  // The value bytes were 2 + 4 + 2 and are now 4 + 2 + 2, both 8, so a cache that checked only the
  // total length would hand out the old form.
  EXPECT_EQ(FormOf(r), Join({Item("a", "xxxx"), Item("b", "yy"), Item("C", "ZZ")}));
  r.Set("d", "w", 1);
  // Adding an item has to be counted in Length even when the form has not been asked for since.
  EXPECT_EQ(r.Length(), FormOf(r).size());
  TaggedRecord again;
  ASSERT_EQ(again.Parse(r.ToBuffer()), 1);
  EXPECT_EQ(FormOf(again), FormOf(r));
}

TEST(TaggedRecord, TypedReadingFollowsTheValueConventions) {
  TaggedRecord r;
  r.Set("Short", "ab", 2);
  r.SetInt("Negative", -2);
  r.SetString("Text", String("a\0b", 3));
  TaggedRecord inner;
  inner.SetInt("Deep", 7);
  r.SetRecord("Nested", inner);

  // 11 is a marker: a value too short for an integer must leave the output alone, and GetInt then
  // returns its default.
  int32_t value = 11;
  EXPECT_FALSE(r.FindInt("Short", value)) << "two bytes read as missing";
  EXPECT_EQ(value, 11);
  EXPECT_EQ(r.GetInt("Short", 5), 5);
  EXPECT_EQ(r.GetString("Short"), "ab");
  EXPECT_EQ(r.GetInt("Negative"), -2);
  // The same four bytes read without a sign: 2^32 - 2 is 0xFFFFFFFE.
  EXPECT_EQ(r.GetUInt("Negative"), 0xFFFFFFFEu);
  EXPECT_EQ(r.GetString("Text").View(), std::string_view("a\0b", 3));
  EXPECT_EQ(r.GetBuffer("text").Length(), 3u);
  TaggedRecord out;
  ASSERT_EQ(r.GetRecord("nested", out), 1);
  EXPECT_EQ(out.GetInt("deep"), 7);
  EXPECT_EQ(r.GetRecord("missing", out), 0);
  EXPECT_EQ(out.GetInt("deep"), 7) << "a missing item leaves the out record alone";
}

TEST(TaggedRecord, CopiesAreIndependentValues) {
  TaggedRecord a;
  a.SetString("User", "bob");
  TaggedRecord b(a);
  TaggedRecord c;
  // The target has content of its own, which the assignment must drop and not merge.
  c.SetInt("Other", 1);
  c = a;
  // Changing the source after both copies were made shows that neither shares its items.
  a.SetString("User", "alice");
  EXPECT_EQ(b.GetString("user"), "bob");
  EXPECT_EQ(c.GetString("user"), "bob");
  EXPECT_FALSE(c.Contains("Other"));
  c = c;
  EXPECT_EQ(c.GetString("user"), "bob");
  TaggedRecord moved(std::move(a));
  EXPECT_EQ(moved.GetString("user"), "alice");
  std::vector<std::string> names;
  moved.SetInt("Second", 2);
  for (const TaggedItem* item : moved.Items()) names.emplace_back(item->Name());
  // Items come in the order they were added, not sorted by name.
  EXPECT_EQ(names, (std::vector<std::string>{"User", "Second"}));
}

TEST(TaggedRecordArray, OutOfRangeYieldsTheEmptyRecord) {
  TaggedRecordArray a;
  EXPECT_EQ(a.At(0).ItemCount(), 0u);
  ASSERT_EQ(a.Allocate(2), 1);
  // A second allocation is refused and the records already there remain.
  EXPECT_EQ(a.Allocate(2), 0);
  a.At(1).SetInt("N", 1);
  EXPECT_EQ(a.At(1).GetInt("n"), 1);
  a.At(2).SetInt("N", 1);
  EXPECT_EQ(a.At(2).ItemCount(), 0u);
  EXPECT_EQ(a.Count(), 2u);
}

}  // namespace
