// The list box's item model: sorted insertion, finding, the selection in
// each mode and the answers of the LB_ messages.
#include "platform/ui/controls/ListModel.h"

#include <gtest/gtest.h>

namespace platform::ui::detail {
namespace {

using Mode = ListModel::Mode;

// Reads the texts in index order, so one comparison checks both contents and sequence.
std::vector<std::string> Texts(const ListModel& m) {
  std::vector<std::string> out;
  for (long i = 0; i < m.count(); ++i) out.push_back(m.text(i));
  return out;
}

TEST(ListBoxModelTest, SortedInsertIgnoresAsciiCase) {
  ListModel m(true, Mode::kSingle);
  for (const char* t : {"charlie", "Bravo", "alpha", "bravo", "10.0.0.2", "10.0.0.10", "Alpha"})
    m.Add(t);
  std::vector<std::string> want = {"10.0.0.10", "10.0.0.2", "alpha",  "Alpha",
                                   "Bravo",     "bravo",    "charlie"};
  EXPECT_EQ(Texts(m), want);
  // "b" is a prefix of "Bravo", and the shorter text sorts first, so it takes index 4 and pushes
  // "Bravo" to 5.
  EXPECT_EQ(m.Add("b"), 4);           // the index where it went
  EXPECT_EQ(m.Insert(0, "zulu"), 0);  // insert never sorts
  EXPECT_EQ(m.text(0), "zulu");
  EXPECT_EQ(CompareListText("ABC", "abd"), -1);
  EXPECT_EQ(CompareListText("abc", "ABC"), 0);
  EXPECT_GT(CompareListText("abcd", "ABC"), 0);
}

TEST(ListBoxModelTest, InsertDeleteErrors) {
  ListModel m;
  // The list is empty, so 0 is the only position there is. Later an index equal to the count is
  // accepted as the end, and -1 also appends.
  EXPECT_EQ(m.Insert(1, "x"), ListModel::kErr);
  EXPECT_EQ(m.Insert(-1, "a"), 0);
  EXPECT_EQ(m.Insert(1, "b"), 1);
  EXPECT_EQ(m.Delete(2), ListModel::kErr);
  EXPECT_EQ(m.Delete(-1), ListModel::kErr);
  // The result is the number of items left, not the index removed.
  EXPECT_EQ(m.Delete(0), 1);
  EXPECT_EQ(Texts(m), std::vector<std::string>{"b"});
}

TEST(ListBoxModelTest, FindPrefixAndExactWrapRound) {
  ListModel m;
  for (const char* t : {"Monday", "Tuesday", "Wednesday", "Thursday", "mon"}) m.Add(t);
  // The search begins at the item after start and wraps past the end. From 3, "T" passes "mon" and
  // "Monday" and stops at 1; from 0, "mon" skips "Monday" itself and finds 4. An exact search
  // compares whole texts, so "mon" passes over "Monday". An empty prefix matches the first item
  // looked at.
  struct Case {
    long start;
    const char* text;
    bool exact;
    long want;
  } cases[] = {
      {-1, "t", false, 1},    {1, "t", false, 3},   {3, "T", false, 1},      {-1, "mon", false, 0},
      {0, "mon", false, 4},   {-1, "mon", true, 4}, {-1, "MONDAY", true, 0}, {-1, "x", false, -1},
      {-1, "Mond", true, -1}, {-1, "", false, 0},
  };
  for (const auto& c : cases) {
    long got = c.exact ? m.FindExact(c.start, c.text) : m.FindPrefix(c.start, c.text);
    EXPECT_EQ(got, c.want) << c.start << " " << c.text << " " << c.exact;
  }
}

TEST(ListBoxModelTest, SingleSelection) {
  ListModel m;
  for (const char* t : {"a", "b", "c"}) m.Add(t);
  EXPECT_EQ(m.cur_sel(), ListModel::kErr);
  EXPECT_EQ(m.SetCurSel(1), 1);
  EXPECT_EQ(m.cur_sel(), 1);
  EXPECT_EQ(m.SetCurSel(5), ListModel::kErr);
  EXPECT_EQ(m.cur_sel(), ListModel::kErr);  // a bad index clears, as -1 does
  m.SetCurSel(2);
  EXPECT_EQ(m.SetCurSel(-1), ListModel::kErr);
  EXPECT_EQ(m.cur_sel(), ListModel::kErr);
  EXPECT_EQ(m.SetSel(true, 0), ListModel::kErr);  // not a multi-selection list
  EXPECT_EQ(m.SelCount(), ListModel::kErr);
  m.SetCurSel(2);
  // Deleting the selected item clears the selection; it does not pass to a neighbour.
  m.Delete(2);
  EXPECT_EQ(m.cur_sel(), ListModel::kErr);
  m.SetCurSel(1);
  m.Insert(0, "first");
  EXPECT_EQ(m.cur_sel(), 2);  // the selection moves with its item
  EXPECT_TRUE(m.UserSelect(0, false, false));
  EXPECT_FALSE(m.UserSelect(0, false, false));  // the same pick again is no change
}

TEST(ListBoxModelTest, MultipleAndExtendedSelection) {
  ListModel multi(false, Mode::kMultiple);
  for (const char* t : {"a", "b", "c", "d"}) multi.Add(t);
  // The single-selection call is refused in this mode, just as SetSel is refused in a
  // single-selection list.
  EXPECT_EQ(multi.SetCurSel(1), ListModel::kErr);
  // The two flags after the index stand for Shift and Ctrl. The result tells whether the selection
  // changed.
  EXPECT_TRUE(multi.UserSelect(1, false, true));
  EXPECT_TRUE(multi.UserSelect(3, false, true));
  EXPECT_EQ(multi.SelItems(), (std::vector<long>{1, 3}));
  EXPECT_TRUE(multi.UserSelect(1, false, true));  // toggles off
  EXPECT_EQ(multi.SelCount(), 1);
  // An index of -1 applies the change to all items. Success is 0, so the result is not a count.
  EXPECT_EQ(multi.SetSel(true, -1), 0);
  EXPECT_EQ(multi.SelCount(), 4);
  EXPECT_EQ(multi.SetSel(false, 7), ListModel::kErr);

  ListModel ext(false, Mode::kExtended);
  for (const char* t : {"a", "b", "c", "d", "e"}) ext.Add(t);
  // A plain pick also sets the anchor, here 1, from which the Shift pick below measures its range.
  ext.UserSelect(1, false, false);
  ext.UserSelect(3, true, false);  // Shift+click: the range from the anchor
  EXPECT_EQ(ext.SelItems(), (std::vector<long>{1, 2, 3}));
  ext.UserSelect(4, false, true);  // Ctrl+click adds
  EXPECT_EQ(ext.SelItems(), (std::vector<long>{1, 2, 3, 4}));
  ext.UserSelect(0, false, false);  // a plain click selects one alone
  EXPECT_EQ(ext.SelItems(), (std::vector<long>{0}));
  EXPECT_EQ(ext.cur_sel(), 0);
}

TEST(ListBoxModelTest, TopIndexStaysInRange) {
  ListModel m;
  for (int i = 0; i < 10; ++i) m.Add(std::to_string(i));
  // With ten items and four visible, the last useful top is 10 - 4 = 6, so 8 is cut to 6.
  m.set_top(8, 4);
  EXPECT_EQ(m.top(), 6);
  m.set_top(-3, 4);
  EXPECT_EQ(m.top(), 0);
  // Scrolls down just far enough: item 9 becomes the last of four visible rows, so the top is 9 -
  // 4 + 1 = 6. An item above the view, as 2 is next, becomes the top itself.
  m.EnsureVisible(9, 4);
  EXPECT_EQ(m.top(), 6);
  m.EnsureVisible(2, 4);
  EXPECT_EQ(m.top(), 2);
  m.Clear();
  EXPECT_EQ(m.top(), 0);
  EXPECT_EQ(m.count(), 0);
}

}  // namespace
}  // namespace platform::ui::detail
