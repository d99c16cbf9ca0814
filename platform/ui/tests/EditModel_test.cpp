// The edit control's text model: typing, deleting, filters, limit, caret
// moves and line layout.
#include "platform/ui/controls/EditModel.h"

#include <gtest/gtest.h>

namespace platform::ui::detail {
namespace {

using Result = EditModel::Result;

// Drives EditModel with no window: a test builds a model, often with a Style, feeds it typed
// characters, replacements, deletions or caret moves, and reads back the text, caret and
// selection. Edits return a Result, which is compared along with the text, because a refused or
// shortened edit can leave text that looks plausible. SetText plays the program and
// ReplaceSelection, unless told otherwise, plays the user, so one model can show a rule holding
// for one and not the other. Positions are byte offsets, and in multi-line text, where tests start
// from this style, a line end takes two of them.
EditModel::Style Multi() {
  EditModel::Style s;
  s.multiline = true;
  return s;
}

TEST(EditModelTest, TypingReplacesTheSelectionAndMovesTheCaret) {
  EditModel m;
  m.SetText("hello world");
  EXPECT_EQ(m.caret(), 0u);
  // Offsets 6 to 11 cover "world"; typing one character over them leaves the caret at 6 + 1 = 7.
  m.SetSelection(6, 11);
  EXPECT_EQ(m.selected_text(), "world");
  EXPECT_EQ(m.TypeChar('W'), Result::kChanged);
  EXPECT_EQ(m.text(), "hello W");
  EXPECT_EQ(m.caret(), 7u);
  EXPECT_FALSE(m.has_selection());
}

TEST(EditModelTest, SetSelectionEdges) {
  // With five characters, an end of -1 means the end of the text, an end of 100 is cut to 5, a
  // reversed pair (4, 1) is swapped to 1..4, and equal ends give an empty selection.
  struct Case {
    long start, end;
    size_t want_start, want_end;
  } cases[] = {
      {0, -1, 0, 5},
      {2, 100, 2, 5},
      {4, 1, 1, 4},
      {3, 3, 3, 3},
  };
  for (const auto& c : cases) {
    EditModel m;
    m.SetText("abcde");
    m.SetSelection(c.start, c.end);
    EXPECT_EQ(m.sel_start(), c.want_start) << c.start << "," << c.end;
    EXPECT_EQ(m.sel_end(), c.want_end) << c.start << "," << c.end;
  }
  EditModel m;
  m.SetText("abcde");
  m.SetSelection(1, 3);
  m.SetSelection(-1, 0);  // deselects, caret stays at the end of the old one
  EXPECT_FALSE(m.has_selection());
  EXPECT_EQ(m.caret(), 3u);
}

TEST(EditModelTest, BackspaceAndDeleteTable) {
  // With an empty selection the two keys take one character on either side of the caret, and at
  // the matching end of the text they report kUnchanged. With a selection they act alike: removing
  // 1..4 from "abcdef" leaves "aef" with the caret at 1.
  struct Case {
    const char* text;
    long sel_start, sel_end;
    bool backspace;
    const char* want;
    size_t want_caret;
    Result want_result;
  } cases[] = {
      {"abc", 3, 3, true, "ab", 2, Result::kChanged},
      {"abc", 0, 0, true, "abc", 0, Result::kUnchanged},
      {"abc", 0, 0, false, "bc", 0, Result::kChanged},
      {"abc", 3, 3, false, "abc", 3, Result::kUnchanged},
      {"abcdef", 1, 4, true, "aef", 1, Result::kChanged},
      {"abcdef", 1, 4, false, "aef", 1, Result::kChanged},
  };
  for (const auto& c : cases) {
    EditModel m;
    // The text has to be in place first, because SetSelection cuts its ends to the current length.
    m.SetText(c.text);
    m.SetSelection(c.sel_start, c.sel_end);
    Result r = c.backspace ? m.Backspace() : m.DeleteForward();
    EXPECT_EQ(r, c.want_result) << c.text;
    EXPECT_EQ(m.text(), c.want) << c.text;
    EXPECT_EQ(m.caret(), c.want_caret) << c.text;
  }
}

TEST(EditModelTest, StyleFilters) {
  EditModel::Style number;
  number.number = true;
  EditModel n(number);
  EXPECT_EQ(n.TypeChar('4'), Result::kChanged);
  EXPECT_EQ(n.TypeChar('x'), Result::kRefused);
  // A single bad character turns down the whole insertion, so "12" does not slip in and the next
  // paste makes "4" + "56" = "456".
  EXPECT_EQ(n.ReplaceSelection("12a"), Result::kRefused);  // a paste with a letter
  EXPECT_EQ(n.ReplaceSelection("56"), Result::kChanged);
  EXPECT_EQ(n.text(), "456");
  n.SetText("abc");  // a program's text is not filtered
  EXPECT_EQ(n.text(), "abc");

  EditModel::Style upper;
  upper.uppercase = true;
  EditModel u(upper);
  u.ReplaceSelection("Hello, world 1");
  EXPECT_EQ(u.text(), "HELLO, WORLD 1");
  EditModel::Style lower;
  lower.lowercase = true;
  EditModel l(lower);
  // The case styles convert a program's text as well, unlike the number filter above.
  l.SetText("MiXeD");
  EXPECT_EQ(l.text(), "mixed");

  EditModel::Style ro;
  ro.readonly = true;
  EditModel r(ro);
  r.SetText("fixed");
  // Selecting everything gives each deletion something to remove, so kRefused can't be mistaken
  // for having nothing to do.
  r.SelectAll();
  EXPECT_EQ(r.TypeChar('x'), Result::kRefused);
  EXPECT_EQ(r.Backspace(), Result::kRefused);
  EXPECT_EQ(r.DeleteSelection(), Result::kRefused);
  EXPECT_EQ(r.text(), "fixed");
  // With user set to false the same call passes the read-only check.
  EXPECT_EQ(r.ReplaceSelection("program", /*user=*/false), Result::kChanged);
  EXPECT_EQ(r.text(), "program");
}

TEST(EditModelTest, LimitCutsInsertionsButNotAProgramsText) {
  EditModel m;
  m.set_limit(5);
  EXPECT_EQ(m.ReplaceSelection("abc"), Result::kChanged);
  // Three of the five places are taken, so only "de" goes in. kTruncated alone does not say
  // whether the text changed: it did here, but not for the 'z' typed into the full model, and
  // changed() tells the two apart.
  EXPECT_EQ(m.ReplaceSelection("defg"), Result::kTruncated);
  EXPECT_TRUE(m.changed());
  EXPECT_EQ(m.text(), "abcde");
  EXPECT_EQ(m.TypeChar('z'), Result::kTruncated);
  EXPECT_FALSE(m.changed());
  // The selected characters are counted out before the new ones are counted in: 5 - 2 + 2 is still
  // 5.
  m.SetSelection(0, 2);  // replacing within the limit is fine
  EXPECT_EQ(m.ReplaceSelection("XY"), Result::kChanged);
  EXPECT_EQ(m.text(), "XYcde");
  m.SetText("longer than five");
  EXPECT_EQ(m.text(), "longer than five");
  // Zero asks for the largest limit, not for an edit that takes nothing.
  m.set_limit(0);
  EXPECT_EQ(m.limit(), EditModel::kMaxLimit);
}

TEST(EditModelTest, MultilineKeepsCrLfAsOneCharacterForTheCaret) {
  EditModel m(Multi());
  // The bare "\n" is stored as "\r\n", which puts 'c' at offset 4 and the line end at 2 and 3.
  m.SetText("ab\ncd");
  EXPECT_EQ(m.text(), "ab\r\ncd");
  m.MoveTo(2, false);
  m.MoveRight(false);
  EXPECT_EQ(m.caret(), 4u);  // over the whole line end
  m.MoveLeft(false);
  EXPECT_EQ(m.caret(), 2u);
  m.MoveTo(3, false);  // the middle of "\r\n" is not a place
  EXPECT_EQ(m.caret(), 2u);
  m.MoveTo(4, false);
  // One Backspace from offset 4 removes both bytes of the line end; DeleteForward from offset 2
  // does the same below.
  EXPECT_EQ(m.Backspace(), Result::kChanged);
  EXPECT_EQ(m.text(), "abcd");
  m.MoveTo(2, false);
  m.ReplaceSelection("\n");
  EXPECT_EQ(m.text(), "ab\r\ncd");
  m.MoveTo(2, false);
  m.DeleteForward();
  EXPECT_EQ(m.text(), "abcd");
}

TEST(EditModelTest, SingleLineTakesTheFirstLineOfAPaste) {
  EditModel m;
  m.ReplaceSelection("first\r\nsecond");
  EXPECT_EQ(m.text(), "first");
}

TEST(EditModelTest, ShiftArrowsExtendAndWordMoves) {
  EditModel m;
  m.SetText("one two  three");
  m.MoveTo(0, false);
  // A word move to the right also passes the blanks after the word: from 0 to 4, then from 4 to 9
  // over "two" and both blanks.
  m.MoveWordRight(false);
  EXPECT_EQ(m.caret(), 4u);
  m.MoveWordRight(true);
  EXPECT_EQ(m.selected_text(), "two  ");
  m.MoveLeft(false);  // collapses to the start of the selection
  EXPECT_EQ(m.caret(), 4u);
  m.MoveTo(m.size(), false);
  // The anchor stays at 14 while the caret goes to 9, so the later move right shrinks the
  // selection to 10..14.
  m.MoveWordLeft(true);
  EXPECT_EQ(m.selected_text(), "three");
  m.MoveRight(true);
  EXPECT_EQ(m.selected_text(), "hree");
}

TEST(EditModelTest, LayoutWrapsAtBlanksAndLineEnds) {
  EditModel m(Multi());
  // Every character is 10 pixels wide.
  auto measure = [](std::string_view s) { return static_cast<int>(s.size()) * 10; };
  m.SetText("aaa bbb ccc\r\ndddddddddd\r\n");
  // 65 pixels hold six characters. "aaa bb" would fit, but the break goes after the last blank,
  // giving "aaa "; the ten d's have no blank and are cut at six. The text's final line end opens
  // one more, empty line.
  auto lines = m.Layout(65, measure);
  std::vector<std::string> got;
  for (const auto& l : lines) got.push_back(m.text().substr(l.start, l.length));
  std::vector<std::string> want = {"aaa ", "bbb ", "ccc", "dddddd", "dddd", ""};
  EXPECT_EQ(got, want);
  EXPECT_EQ(EditModel::LineOf(lines, 0), 0u);
  EXPECT_EQ(EditModel::LineOf(lines, 4), 1u);   // a wrap point starts the next line
  EXPECT_EQ(EditModel::LineOf(lines, 11), 2u);  // before the line end
  EXPECT_EQ(EditModel::LineOf(lines, m.size()), 5u);
  EXPECT_EQ(m.Layout(0, measure).size(), 3u);  // no wrap: one line per line end
}

}  // namespace
}  // namespace platform::ui::detail
