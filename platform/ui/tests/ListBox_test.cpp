// List boxes: the LB_ messages and their errors, sorted insertion, the
// selection in each mode, and LBN_SELCHANGE/LBN_DBLCLK for the user's picks
// only; the vertical scroll bar shown when the items do not fit.
#include "platform/ui/tests/support/ControlHarness.h"

namespace platform::ui::controls_test {
namespace {

using testing::PressKey;
using testing::PumpUntilIdle;

// Drives real list box windows through messages, clicks and keys. The notifications the parent
// receives are collected and taken out with TakeCodes.
class ListBoxTest : public ControlHarness {
 protected:
  HWND MakeList(DWORD style, int id = 200, int cy = 100) {
    return Make(WC_LISTBOXA, "", style | WS_TABSTOP, 10, 10, 160, cy, id, WS_EX_CLIENTEDGE);
  }
  static LRESULT Add(HWND list, const char* text) {
    return SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  // Asks for the length first, which leaves out the null, so the buffer gets one character more
  // and is cut back afterwards. A bad index gives "<err>", which a test can tell from an empty
  // item.
  static std::string Item(HWND list, long index) {
    LRESULT len = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (len < 0) return "<err>";
    std::string text(static_cast<size_t>(len) + 1, '\0');
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(len));
    return text;
  }
  // The client point of item `index`.
  static POINT ItemPoint(HWND list, long index) {
    // The rectangle is in client coordinates. Its vertical middle keeps the click clear of the
    // neighbouring items.
    RECT r;
    SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return POINT{r.left + 10, (r.top + r.bottom) / 2};
  }
};

TEST_F(ListBoxTest, MessagesAndTheirErrors) {
  HWND list = MakeList(LBS_SORT | LBS_NOTIFY);
  // The results are the sorted positions: "Alpha" goes in front of "charlie" at 0, then "bravo"
  // between them at 1.
  EXPECT_EQ(Add(list, "charlie"), 0);
  EXPECT_EQ(Add(list, "Alpha"), 0);
  EXPECT_EQ(Add(list, "bravo"), 1);
  // The rows run in order on one list and build on each other, so moving one changes what later
  // rows should expect. LB_SELECTSTRING selects "Alpha" at 0, inserting "zulu" in front moves the
  // selection to 1, and deleting it leaves 3 items. Clearing with LB_SETCURSEL and -1 returns
  // LB_ERR even though it works.
  struct Case {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT want;
  } cases[] = {
      {LB_GETCOUNT, 0, 0, 3},
      {LB_GETCURSEL, 0, 0, LB_ERR},
      {LB_GETTEXTLEN, 2, 0, 7},
      {LB_GETTEXTLEN, 3, 0, LB_ERR},
      {LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("BR"), 1},
      {LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("CHARLIE"), 2},
      {LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("char"), LB_ERR},
      {LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("x"), LB_ERR},
      {LB_DELETESTRING, 5, 0, LB_ERR},
      {LB_GETITEMDATA, 7, 0, LB_ERR},
      {LB_SETITEMDATA, 1, 42, LB_OKAY},
      {LB_GETITEMDATA, 1, 0, 42},
      {LB_GETSEL, 0, 0, 0},
      {LB_GETSEL, 8, 0, LB_ERR},
      {LB_SETSEL, TRUE, 0, LB_ERR},  // not a multiple-selection list
      {LB_GETSELCOUNT, 0, 0, LB_ERR},
      {LB_SETCURSEL, 2, 0, 2},
      {LB_GETCURSEL, 0, 0, 2},
      {LB_SETCURSEL, static_cast<WPARAM>(-1), 0, LB_ERR},
      {LB_GETCURSEL, 0, 0, LB_ERR},
      {LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("a"), 0},
      {LB_GETCURSEL, 0, 0, 0},
      {LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zulu"), 0},  // insert never sorts
      {LB_GETCURSEL, 0, 0, 1},  // the selection moved with its item
      {LB_DELETESTRING, 0, 0, 3},
      {LB_GETTOPINDEX, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageA(list, c.msg, c.wparam, c.lparam), c.want)
        << "message 0x" << std::hex << c.msg << " wParam " << c.wparam;
  }
  EXPECT_EQ(Item(list, 0), "Alpha");
  EXPECT_EQ(SendMessageA(list, LB_RESETCONTENT, 0, 0), LB_OKAY);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
  // None of the program's changes was told to the parent.
  std::vector<UINT> codes = TakeCodes(list);
  // Only LBN_SELCHANGE is counted, so other notifications would not fail the test.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), LBN_SELCHANGE), 0);
}

TEST_F(ListBoxTest, UserPicksAreTold) {
  HWND list = MakeList(LBS_NOTIFY);
  for (const char* t : {"one", "two", "three", "four"}) Add(list, t);
  ASSERT_TRUE(testing::Click(list, ItemPoint(list, 1)));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(GetFocus(), list);
  std::vector<UINT> codes = TakeCodes(list);
  // The click also gives the list the focus, so other codes may come with it and only the changes
  // are counted. The key press below is compared with the whole list of codes.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), LBN_SELCHANGE), 1);
  PressKey(VK_DOWN);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(TakeCodes(list), std::vector<UINT>{LBN_SELCHANGE});
  PressKey(VK_END);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 3);
  PressKey(VK_DOWN);  // already at the end: no change, no notification
  // Empties the record, so that the next check sees only what the second press at the end causes.
  TakeCodes(list);
  PressKey(VK_DOWN);
  EXPECT_TRUE(TakeCodes(list).empty());
  // The search starts after the current item, 3, and wraps round: "one" does not match and "two"
  // at 1 does, before "three" is reached.
  PressKey('T');  // the next item starting with the letter
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  TakeCodes(list);
  ASSERT_TRUE(testing::DoubleClick(list, ItemPoint(list, 0)));
  codes = TakeCodes(list);
  // The double click may report a selection change as well, so the code is searched for and not
  // compared alone.
  EXPECT_NE(std::find(codes.begin(), codes.end(), LBN_DBLCLK), codes.end());
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
}

TEST_F(ListBoxTest, WithoutLbsNotifyThePickIsSilent) {
  HWND list = MakeList(0);
  Add(list, "one");
  Add(list, "two");
  ASSERT_TRUE(testing::Click(list, ItemPoint(list, 1)));
  // The style governs only the telling: the click must still select the item.
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  std::vector<UINT> codes = TakeCodes(list);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), LBN_SELCHANGE), 0);
}

TEST_F(ListBoxTest, MultipleAndExtendedSelection) {
  HWND multi = MakeList(LBS_MULTIPLESEL | LBS_NOTIFY, 201);
  for (const char* t : {"a", "b", "c", "d"}) Add(multi, t);
  // In this mode a plain click toggles its item and leaves the others as they are, so no Ctrl key
  // is needed.
  ASSERT_TRUE(testing::Click(multi, ItemPoint(multi, 0)));
  ASSERT_TRUE(testing::Click(multi, ItemPoint(multi, 2)));
  EXPECT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 2);
  // Filled with -1, which is no item's index, so an entry that was not written can't pass for a
  // selected item.
  int items[4] = {-1, -1, -1, -1};
  // wParam is the room in the array, and the result is the number of indexes stored, in ascending
  // order.
  EXPECT_EQ(SendMessageA(multi, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
  EXPECT_EQ(items[0], 0);
  EXPECT_EQ(items[1], 2);
  ASSERT_TRUE(testing::Click(multi, ItemPoint(multi, 0)));  // toggles off
  EXPECT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageA(multi, LB_SETSEL, TRUE, -1), 0);
  EXPECT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 4);
  // MakeList puts every list at the same place, so the first is removed before the second is
  // clicked.
  DestroyWindow(multi);

  HWND ext = MakeList(LBS_EXTENDEDSEL | LBS_NOTIFY, 202);
  for (const char* t : {"a", "b", "c", "d", "e"}) Add(ext, t);
  ASSERT_TRUE(testing::Click(ext, ItemPoint(ext, 1)));
  // Shift must be down for the whole click and up again before the last one, which has to act as a
  // plain click. The range runs from the anchor 1 to 3, so three items are selected.
  testing::KeyDown(VK_SHIFT);
  ASSERT_TRUE(testing::Click(ext, ItemPoint(ext, 3)));
  testing::KeyUp(VK_SHIFT);
  EXPECT_EQ(SendMessageA(ext, LB_GETSELCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageA(ext, LB_GETSEL, 2, 0), 1);
  ASSERT_TRUE(testing::Click(ext, ItemPoint(ext, 4)));
  EXPECT_EQ(SendMessageA(ext, LB_GETSELCOUNT, 0, 0), 1);
}

TEST_F(ListBoxTest, ScrollBarShownWhenTheItemsDoNotFit) {
  HWND list = MakeList(LBS_NOTIFY | WS_VSCROLL, 203, 60);
  Add(list, "one");
  // The pending messages are handled first, so that the style is read after the list has settled.
  PumpUntilIdle();
  // The list was made with WS_VSCROLL, yet the bit is off while the one item fits. The style shows
  // whether the bar is visible now, not what was asked for at creation.
  EXPECT_FALSE(StyleOf(list) & WS_VSCROLL);
  for (int i = 0; i < 20; ++i) Add(list, ("item " + std::to_string(i)).c_str());
  PumpUntilIdle();
  EXPECT_TRUE(StyleOf(list) & WS_VSCROLL);
  SCROLLINFO info;
  // The mask says which fields GetScrollInfo fills in, so it has to be set before the call.
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
  // There are 21 items, "one" and twenty more, and the range ends at the last index, 20.
  EXPECT_EQ(info.nMax, 20);
  EXPECT_GT(info.nPage, 0u);
  EXPECT_EQ(SendMessageA(list, LB_SETTOPINDEX, 5, 0), LB_OKAY);
  EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 5);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 5);
  // Selecting an item out of view scrolls it in.
  SendMessageA(list, LB_SETCURSEL, 20, 0);
  // Item 20 is the last one and lay below the view that began at 5, so selecting it must move the
  // top further down.
  long top = static_cast<long>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
  EXPECT_GT(top, 5);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  PumpUntilIdle();
  EXPECT_FALSE(StyleOf(list) & WS_VSCROLL);
}

TEST_F(ListBoxTest, HeightHoldsWholeItemsUnlessTold) {
  HWND whole = MakeList(0, 204, 100);
  // LBS_NOINTEGRALHEIGHT keeps the height exactly as asked, while the list made without it is
  // rounded to whole items.
  HWND free = MakeList(LBS_NOINTEGRALHEIGHT, 205, 100);
  int item = static_cast<int>(SendMessageA(whole, LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(item, 0);
  RECT r;
  GetClientRect(whole, &r);
  EXPECT_EQ(r.bottom % item, 0);
  // The sunken edge takes 2 pixels at the top and 2 at the bottom, and rounding removes less than
  // one item. With items 15 high, 96 pixels become 90, which is above the limit of 81.
  EXPECT_GT(r.bottom, 100 - 4 - item);
  GetWindowRect(free, &r);
  EXPECT_EQ(r.bottom - r.top, 100);
  // The rounding has to be repeated on each resize, not just at creation. SWP_NOMOVE makes the two
  // zeros count for nothing, so only the size changes.
  SetWindowPos(whole, nullptr, 0, 0, 160, 57, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(whole, &r);
  EXPECT_EQ(r.bottom % item, 0);
}

}  // namespace
}  // namespace platform::ui::controls_test
