// Combo boxes: the CB_ messages, the drop-down list opened and picked by a
// click and by keys, closed by Esc and by a click elsewhere, the edit of
// CBS_DROPDOWN, CBS_SIMPLE, and the notifications of each.
#include "platform/ui/tests/support/ControlHarness.h"

namespace platform::ui::controls_test {
namespace {

using testing::kAlt;
using testing::PressKey;
using testing::PumpUntilIdle;

class ComboBoxTest : public ControlHarness {
 protected:
  // `cy` covers the field and the room for the list. The tests pass no CBS_SORT, so the items keep
  // this order: Sunday is 0 and Wednesday 3.
  HWND MakeCombo(DWORD style, int id = 300, int cy = 150) {
    HWND combo = Make(WC_COMBOBOXA, "", style | WS_VSCROLL | WS_TABSTOP, 10, 10, 140, cy, id);
    for (const char* t : {"Sunday", "Monday", "Tuesday", "Wednesday"}) {
      SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    }
    return combo;
  }
  static HWND DroppedList() {
    for (HWND w : testing::FindAllByClass(WC_COMBOLBOXA)) {
      // A closed list may still exist but is hidden, and the list of a CBS_SIMPLE box is a child
      // window; testing for both visible and popup leaves out the two.
      if (IsWindowVisible(w) && (StyleOf(w) & WS_POPUP)) return w;
    }
    return nullptr;
  }
  // The item's rectangle is in the list's own coordinates, which is what the mouse helpers get
  // along with the list's handle. The index must be valid and scrolled into view for the point to
  // hit it.
  static POINT ItemPoint(HWND list, long index) {
    RECT r;
    SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return POINT{r.left + 10, (r.top + r.bottom) / 2};
  }
  static bool Dropped(HWND combo) { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }
};

TEST_F(ComboBoxTest, MessagesMirrorTheListBox) {
  HWND combo = Make(WC_COMBOBOXA, "", CBS_DROPDOWNLIST | CBS_SORT, 10, 10, 140, 150, 301);
  for (const char* t : {"charlie", "Alpha", "bravo"}) {
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  }
  // The rows run in order on one box, sorted without regard to case as Alpha 0, bravo 1, charlie
  // 2. Setting the selection to 7 fails and also clears the old one. Searching for "ch" selects 2.
  // CB_INSERTSTRING ignores the sorting and puts "zulu" at 0, which moves the selection to 3;
  // deleting it returns the 3 items left.
  struct Case {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT want;
  } cases[] = {
      {CB_GETCOUNT, 0, 0, 3},
      {CB_GETCURSEL, 0, 0, CB_ERR},
      {CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("b"), 1},
      {CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ALPHA"), 0},
      {CB_GETLBTEXTLEN, 2, 0, 7},
      {CB_GETLBTEXTLEN, 3, 0, CB_ERR},
      {CB_SETCURSEL, 1, 0, 1},
      {CB_GETCURSEL, 0, 0, 1},
      {CB_SETCURSEL, 7, 0, CB_ERR},
      {CB_GETCURSEL, 0, 0, CB_ERR},
      {CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ch"), 2},
      {CB_SETITEMDATA, 2, 99, CB_OKAY},
      {CB_GETITEMDATA, 2, 0, 99},
      {CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zulu"), 0},
      {CB_GETCURSEL, 0, 0, 3},
      {CB_DELETESTRING, 0, 0, 3},
      {CB_GETDROPPEDSTATE, 0, 0, FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageA(combo, c.msg, c.wparam, c.lparam), c.want)
        << "message 0x" << std::hex << c.msg << " wParam " << c.wparam;
  }
  // The selection has followed its item back to index 2, so the field still shows the text that
  // was selected before the insert.
  EXPECT_EQ(TextOf(combo), "charlie");
  // The program's selections are not told.
  std::vector<UINT> codes = TakeCodes(combo);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_SELCHANGE), 0);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(TextOf(combo), "");
}

TEST_F(ComboBoxTest, FieldKeepsItsHeightAndTheRestIsTheListsRoom) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST, 302, 150);
  RECT wr;
  GetWindowRect(combo, &wr);
  EXPECT_LT(wr.bottom - wr.top, 30);
  // The new height of 250 must go to the list's room, while the width applies to the field at
  // once.
  SetWindowPos(combo, nullptr, 0, 0, 188, 250, SWP_NOMOVE | SWP_NOZORDER);
  PumpUntilIdle();
  GetWindowRect(combo, &wr);
  EXPECT_EQ(wr.right - wr.left, 188);
  EXPECT_LT(wr.bottom - wr.top, 30);
  RECT dropped;
  SendMessageA(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_EQ(dropped.bottom - dropped.top, 250);
}

TEST_F(ComboBoxTest, DropDownListOpenedAndPickedByClicks) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST);
  // Starting from item 0 makes the later pick of item 2 a real change, which CBN_SELCHANGE needs.
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  ASSERT_TRUE(testing::Click(combo));
  ASSERT_TRUE(Dropped(combo));
  EXPECT_EQ(GetFocus(), combo);
  HWND list = DroppedList();
  ASSERT_NE(list, nullptr);
  // The list lies below the field, at least as wide.
  RECT cr, lr;
  GetWindowRect(combo, &cr);
  GetWindowRect(list, &lr);
  // The bottom of a window rectangle is exclusive, so equal values mean that the two touch with
  // neither gap nor overlap.
  EXPECT_EQ(lr.top, cr.bottom);
  EXPECT_GE(lr.right - lr.left, cr.right - cr.left);
  // Reading the codes here also empties them, so the check after the pick sees the pick alone.
  std::vector<UINT> codes = TakeCodes(combo);
  EXPECT_EQ(codes, (std::vector<UINT>{CBN_SETFOCUS, CBN_DROPDOWN}));
  ASSERT_TRUE(testing::Click(list, ItemPoint(list, 2)));
  EXPECT_FALSE(Dropped(combo));
  EXPECT_FALSE(IsWindowVisible(list));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(TextOf(combo), "Tuesday");
  // A mouse pick reports CBN_SELCHANGE last, after the list has closed. By keyboard, as in the
  // next test, it comes first because the arrow has already moved the selection.
  EXPECT_EQ(TakeCodes(combo), (std::vector<UINT>{CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
}

TEST_F(ComboBoxTest, KeysOpenMoveAndClose) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST);
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  SetFocus(combo);
  PumpUntilIdle();
  Notes().clear();
  // Closed: the arrows change the selection at once.
  PressKey(VK_DOWN);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(TakeCodes(combo), std::vector<UINT>{CBN_SELCHANGE});
  // F4 opens, Down moves, Enter picks and closes.
  PressKey(VK_F4);
  ASSERT_TRUE(Dropped(combo));
  PressKey(VK_DOWN);
  PressKey(VK_RETURN);
  EXPECT_FALSE(Dropped(combo));
  // From 1, where the closed box left it, Down goes to 2; Enter confirms that without moving any
  // further.
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(TakeCodes(combo),
            (std::vector<UINT>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  // Alt+Down opens; Esc closes without a pick.
  PressKey(VK_DOWN, kAlt);
  ASSERT_TRUE(Dropped(combo));
  PressKey(VK_ESCAPE);
  EXPECT_FALSE(Dropped(combo));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(TakeCodes(combo), (std::vector<UINT>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
  // A letter picks the next item starting with it.
  testing::TypeText("m");
  // The search starts after the current item, 2, and wraps past the end to reach Monday at 1.
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
}

TEST_F(ComboBoxTest, EscapeAfterHoverKeepsTheSelection) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST);
  SendMessageA(combo, CB_SETCURSEL, 1, 0);
  SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
  PumpUntilIdle();
  HWND list = DroppedList();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(testing::MouseMove(list, ItemPoint(list, 3)));
  // Hovering moves the highlight of the list to 3, although nothing has been picked yet.
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 3);
  // Opening the list by message does not bring the focus along here, and Esc has to reach the
  // combo box.
  SetFocus(combo);
  PumpUntilIdle();
  PressKey(VK_ESCAPE);
  EXPECT_FALSE(Dropped(combo));
  // Cancelling returns to the selection from before the list opened, not to the item last hovered
  // over.
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(TextOf(combo), "Monday");
}

TEST_F(ComboBoxTest, ClickElsewhereAndFocusLossClose) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST, 303);
  // Placed at x 300, clear of the combo box that ends at 150, so that the click cannot land on the
  // field or its list.
  HWND other = Make(WC_BUTTONA, "Other", BS_PUSHBUTTON, 300, 10, 80, 24, 304);
  SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
  PumpUntilIdle();
  ASSERT_TRUE(Dropped(combo));
  ASSERT_TRUE(testing::Click(other));
  EXPECT_FALSE(Dropped(combo));
  // The combo box must own the focus first, or moving it to the button would not be a loss.
  SetFocus(combo);
  SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
  PumpUntilIdle();
  ASSERT_TRUE(Dropped(combo));
  SetFocus(other);
  PumpUntilIdle();
  EXPECT_FALSE(Dropped(combo));
  EXPECT_EQ(DroppedList(), nullptr);
}

TEST_F(ComboBoxTest, DropDownHasItsOwnEdit) {
  HWND combo = MakeCombo(CBS_DROPDOWN, 305);
  HWND edit = testing::FindWindowByClass(WC_EDITA, combo);
  ASSERT_NE(edit, nullptr);
  SendMessageA(combo, CB_SETCURSEL, 3, 0);
  EXPECT_EQ(TextOf(edit), "Wednesday");
  EXPECT_EQ(TextOf(combo), "Wednesday");
  std::vector<UINT> codes = TakeCodes(combo);
  // A text set by choosing an item from code is not typing, so the parent hears of no edit change.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITCHANGE), 0);
  SendMessageA(combo, CB_LIMITTEXT, 4, 0);
  SetFocus(combo);  // the focus goes on to the edit
  PumpUntilIdle();
  EXPECT_EQ(GetFocus(), edit);
  // Discards the notes made by the move of the focus, so the counts below cover just the typing.
  TakeCodes(combo);
  testing::TypeText("Fridays");
  // The old text is longer than the limit of 4, so typing can get in only because gaining the
  // focus selected it. Of the seven letters four fit; the other three are refused and send neither
  // notification, hence the counts of 4.
  EXPECT_EQ(TextOf(combo), "Frid");
  codes = TakeCodes(combo);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITCHANGE), 4);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITUPDATE), 4);
  // F4 in the edit opens the list; a pick writes the edit.
  PressKey(VK_F4);
  ASSERT_TRUE(Dropped(combo));
  HWND list = DroppedList();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(testing::Click(list, ItemPoint(list, 0)));
  EXPECT_EQ(TextOf(combo), "Sunday");
  EXPECT_FALSE(Dropped(combo));
}

TEST_F(ComboBoxTest, SimpleShowsItsListAlways) {
  HWND combo = MakeCombo(CBS_SIMPLE, 306, 120);
  // Looked up beneath the combo box, because this list is its child and not a popup, which
  // DroppedList() would pass over.
  HWND list = testing::FindWindowByClass(WC_COMBOLBOXA, combo);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsWindowVisible(list));
  ASSERT_TRUE(testing::Click(list, ItemPoint(list, 1)));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(TextOf(combo), "Monday");
  std::vector<UINT> codes = TakeCodes(combo);
  EXPECT_NE(std::find(codes.begin(), codes.end(), CBN_SELCHANGE), codes.end());
  SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
  // The list is on view the whole time, yet the box never counts as dropped, even when told to
  // open.
  EXPECT_FALSE(Dropped(combo));
}

}  // namespace
}  // namespace platform::ui::controls_test
