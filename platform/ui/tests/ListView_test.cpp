// List views: the LVM_ messages and their errors, the notifications sent
// inside the calls that cause them (LVN_INSERTITEM, LVN_DELETEITEM for each
// row, LVN_DELETEALLITEMS, LVN_ITEMCHANGED), find, sort with a callback,
// the four views and the switch between them, the report's header, and a
// list driven by clicks and keys as a person would.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/tests/support/NotifyHarness.h"

namespace platform::ui::cc_test {
namespace {

using testing::PressKey;
using testing::PumpUntilIdle;

// Fixture for a list that sits inside the harness's parent window. The helpers below talk to the
// window in list_, so MakeList has to run before any of them. Each one wraps one or two list
// messages and does no checking of its own, which leaves a refused call visible to the test
// through its return value.
class ListViewTest : public NotifyHarness {
 protected:
  // Overwrites list_, so the helpers act on the newest list from here on. A test that makes a
  // second list has to keep the first handle itself if it wants to destroy that window.
  HWND MakeList(DWORD style, int cx = 300, int cy = 200) {
    list_ = Make(WC_LISTVIEWA, style | WS_TABSTOP, 10, 10, cx, cy, 400);
    return list_;
  }
  LRESULT Send(UINT msg, WPARAM wparam, LPARAM lparam) {
    return SendMessageA(list_, msg, wparam, lparam);
  }
  int AddColumn(int index, const char* title, int width) {
    LVCOLUMNA col;
    // The mask names the members the list may read; a member set below without its bit here would
    // be ignored.
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM | LVCF_ORDER;
    col.fmt = LVCFMT_LEFT;
    col.cx = width;
    col.pszText = const_cast<char*>(title);
    col.iSubItem = index;
    col.iOrder = index;
    // Gives the index of the new column, or -1 when the list refuses it.
    return static_cast<int>(Send(LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&col)));
  }
  // Inserts a row and gives the index it really got. That index can differ from the one asked for:
  // a position past the end is brought back to the end, and a sorted list chooses the place
  // itself.
  int AddRow(const char* text, LPARAM param = 0, int image = 0, int at = -1) {
    LVITEMA item;
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    // A negative position means "append": the present count is the index just after the last row,
    // so with four rows the new one asks for index 4.
    item.iItem = at < 0 ? static_cast<int>(Send(LVM_GETITEMCOUNT, 0, 0)) : at;
    item.pszText = const_cast<char*>(text);
    item.lParam = param;
    item.iImage = image;
    return static_cast<int>(Send(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  }
  void SetSubText(int row, int sub, const char* text) {
    LVITEMA item;
    // LVM_SETITEMTEXTA takes the row in wParam and needs only the column and the text from the
    // structure, so no mask is set.
    item.iSubItem = sub;
    item.pszText = const_cast<char*>(text);
    Send(LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
  }
  // Reads a cell's text, at most 255 characters of it. The buffer starts empty, so a cell that
  // does not exist reads as "" and not as leftover bytes.
  std::string Text(int row, int sub = 0) {
    char buffer[256] = "";
    LVITEMA item;
    item.iSubItem = sub;
    item.pszText = buffer;
    item.cchTextMax = sizeof(buffer);
    Send(LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    return buffer;
  }
  // Gives the row's item data, or -1 when the row cannot be read. The tests give their rows data
  // of 0 or more, so -1 is never mistaken for a real value.
  LPARAM Param(int row) {
    LVITEMA item;
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!Send(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return -1;
    return item.lParam;
  }
  // Only the bits in mask change, and they take their values from state: state 0 with mask
  // LVIS_SELECTED deselects, while the focus stays as it was. Row -1 applies the change to every
  // row.
  void SetState(int row, UINT state, UINT mask) {
    LVITEMA item;
    item.state = state;
    item.stateMask = mask;
    Send(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  // The selected rows, in order.
  std::vector<int> Selected() {
    std::vector<int> rows;
    int at = -1;
    // LVM_GETNEXTITEM searches after the row it is given, so -1 begins before the first row and
    // each hit becomes the next start. With rows 0 and 3 selected the answers are 0, 3 and then
    // -1, which ends the loop.
    while ((at = static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(at), LVNI_SELECTED))) >=
           0) {
      rows.push_back(at);
    }
    return rows;
  }
  int FocusedRow() {
    return static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  }
  RECT ItemRect(int row, int part = LVIR_BOUNDS) {
    RECT r{};
    // The message reads the wanted part (bounds, icon or label) from left and then writes the
    // rectangle over it, so left must be set before each call.
    r.left = part;
    // A missing row gives a rectangle of -1s, which has no width and lies outside the client area.
    if (!Send(LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r))) return RECT{-1, -1, -1, -1};
    return r;
  }
  // The middle of the label, in the list's client coordinates. Clicks aim at the label because it
  // belongs to the row in each view, with or without full-row selection.
  POINT LabelPoint(int row) {
    RECT r = ItemRect(row, LVIR_LABEL);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // A report of users: four rows with item data 10, 20, 30, 40.
  void BuildReport(DWORD style = 0) {
    MakeList(LVS_REPORT | style);
    // A mask of 0 in wParam means that the whole extended style is replaced by lParam, not merged
    // with it.
    Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    AddColumn(0, "User Name", 90);
    AddColumn(1, "First Name", 90);
    AddColumn(2, "Status", 70);
    const char* names[] = {"carol", "alice", "dave", "bob"};
    const char* first[] = {"Carol", "Alice", "Dave", "Bob"};
    for (int i = 0; i < 4; ++i) {
      // Item data is (row + 1) * 10, so a value tells where its row began: 30 is dave, first at
      // row 2. The sort and delete tests rely on this.
      AddRow(names[i], (i + 1) * 10);
      SetSubText(i, 1, first[i]);
      SetSubText(i, 2, i % 2 ? "Available" : "Offline");
    }
    // Drops the notifications caused by building the list. Without this the four LVN_INSERTITEM
    // notes would be counted by tests that check what their own calls send.
    Log().notes.clear();
  }

  HWND list_ = nullptr;
};

// Compares the constants with literal numbers, so an edit to the header that shifts a message or
// notification code fails here by value, even when the list and its callers still agree with each
// other.
TEST_F(ListViewTest, MessageNumbersAreTheWindowsOnes) {
  struct Case {
    UINT got;
    UINT want;
  } cases[] = {
      {LVM_DELETEALLITEMS, 0x1009}, {LVM_SETITEMSTATE, 0x102B},  {LVM_SORTITEMS, 0x1030},
      {LVM_INSERTITEMA, 0x1007},    {LVM_INSERTCOLUMNA, 0x101B}, {LVM_GETSELECTIONMARK, 0x1042},
      {LVM_FINDITEMA, 0x100D},      {LVM_ENSUREVISIBLE, 0x1013}, {LVM_GETNEXTITEM, 0x100C},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Notification codes are unsigned and count down from zero, so -104 is held as 4294967192; the
  // cast to int brings back the negative number.
  EXPECT_EQ(static_cast<int>(LVN_DELETEALLITEMS), -104);
  EXPECT_EQ(static_cast<int>(LVN_COLUMNCLICK), -108);
  EXPECT_EQ(static_cast<int>(LVN_INSERTITEM), -102);
  EXPECT_EQ(static_cast<int>(LVN_DELETEITEM), -103);
  EXPECT_EQ(static_cast<int>(LVN_BEGINLABELEDITA), -105);
}

// Runs a table of messages against one list. The entries share its state, so their order matters:
// the extended style is read, then one bit is added, then both are expected, and the failed
// deletion must leave all four rows for the checks after the loop.
TEST_F(ListViewTest, MessagesAndTheirErrors) {
  BuildReport();
  LVFINDINFOA exact;
  exact.flags = LVFI_STRING;
  // Upper case on purpose: it must match "dave" at row 2.
  exact.psz = "DAVE";
  LVFINDINFOA partial;
  partial.flags = LVFI_PARTIAL | LVFI_STRING;
  // The partial flag lets "bo" match "bob" at row 3; the "dav" search further down lacks that flag
  // and must not match "dave".
  partial.psz = "bo";
  LVFINDINFOA by_param;
  by_param.flags = LVFI_PARAM;
  by_param.lParam = 20;
  LVFINDINFOA wrap;
  // The search begins after row 0, and carol is row 0 itself, so it is found only by going round
  // past the end. The same search without LVFI_WRAP gives -1.
  wrap.flags = LVFI_STRING | LVFI_WRAP;
  wrap.psz = "carol";
  LVFINDINFOA no_wrap;
  no_wrap.flags = LVFI_STRING;
  no_wrap.psz = "carol";
  LVFINDINFOA prefix_only;
  prefix_only.flags = LVFI_STRING;
  prefix_only.psz = "dav";
  // Casting -1 gives a WPARAM of all ones, which the list takes as "begin before the first row".
  auto from = [](int row) { return static_cast<WPARAM>(row); };
  auto arg = [](const void* p) { return reinterpret_cast<LPARAM>(p); };
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT want;
  } cases[] = {
      {"count", LVM_GETITEMCOUNT, 0, 0, 4},
      {"find whole text, any case", LVM_FINDITEMA, from(-1), arg(&exact), 2},
      {"find a beginning", LVM_FINDITEMA, from(-1), arg(&partial), 3},
      {"find item data", LVM_FINDITEMA, from(-1), arg(&by_param), 1},
      {"find wraps", LVM_FINDITEMA, from(0), arg(&wrap), 0},
      {"find does not wrap unless told", LVM_FINDITEMA, from(0), arg(&no_wrap), -1},
      {"a beginning is not the whole text", LVM_FINDITEMA, from(-1), arg(&prefix_only), -1},
      {"no selection", LVM_GETNEXTITEM, from(-1), LVNI_SELECTED, -1},
      {"every row", LVM_GETNEXTITEM, from(1), LVNI_ALL, 2},
      {"no row after the last", LVM_GETNEXTITEM, from(3), LVNI_ALL, -1},
      {"no mark", LVM_GETSELECTIONMARK, 0, 0, -1},
      {"delete a missing row", LVM_DELETEITEM, 9, 0, FALSE},
      {"column width", LVM_GETCOLUMNWIDTH, 1, 0, 90},
      {"missing column", LVM_GETCOLUMNWIDTH, 7, 0, 0},
      {"extended style", LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0, LVS_EX_FULLROWSELECT},
      {"set one extended bit", LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES,
       LVS_EX_FULLROWSELECT},
      {"both bits now", LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0,
       LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES},
      {"ensure a missing row", LVM_ENSUREVISIBLE, 12, FALSE, FALSE},
      {"selected count", LVM_GETSELECTEDCOUNT, 0, 0, 0},
  };
  // The table holds the addresses of the find structures above as plain numbers, so those locals
  // must stay alive until this loop is done.
  for (const auto& c : cases) {
    EXPECT_EQ(Send(c.msg, c.wparam, c.lparam), c.want) << c.what;
  }
  EXPECT_EQ(Text(2, 1), "Dave");
  EXPECT_EQ(Text(3, 2), "Available");
  // A column that was never added reads as empty text instead of failing.
  EXPECT_EQ(Text(3, 5), "");
  EXPECT_EQ(Param(1), 20);
  EXPECT_EQ(Param(4), -1);
  // A row past the end goes last; a null column or a sub-item row is refused.
  EXPECT_EQ(AddRow("eve", 50, 0, 99), 4);
  EXPECT_EQ(Send(LVM_INSERTCOLUMNA, 0, 0), -1);
  LVITEMA sub;
  sub.mask = LVIF_TEXT;
  sub.iSubItem = 1;
  sub.pszText = const_cast<char*>("x");
  EXPECT_EQ(Send(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&sub)), -1);
  // Text read through a short buffer is cut and terminated.
  char small[4];
  LVITEMA get;
  get.mask = LVIF_TEXT;
  get.iItem = 0;
  get.pszText = small;
  // Four characters of room hold three letters and the terminator, so "carol" comes back as "car".
  get.cchTextMax = sizeof(small);
  ASSERT_TRUE(Send(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)));
  EXPECT_STREQ(small, "car");
}

TEST_F(ListViewTest, StatesAreToldAndFollowTheirRules) {
  BuildReport();
  // Every row selected at once (row -1), as a program's Select All does.
  SetState(-1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3}));
  // One notification for each row that changed, though a single message with row -1 caused them
  // all.
  EXPECT_EQ(Log().Only(LVN_ITEMCHANGED).size(), 4u);
  // One row at most has the focus.
  SetState(1, LVIS_FOCUSED, LVIS_FOCUSED);
  SetState(2, LVIS_FOCUSED, LVIS_FOCUSED);
  EXPECT_EQ(FocusedRow(), 2);
  // Giving row 2 the focus took it from row 1 without a separate message to clear it.
  EXPECT_EQ(Send(LVM_GETITEMSTATE, 1, LVIS_FOCUSED), 0);
  // Focused and selected together: that row is the selection mark.
  SetState(3, LVIS_FOCUSED | LVIS_SELECTED,
           LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED);
  // The mask also names the cut and drop-highlight bits, which the state leaves out, so the same
  // call clears those two. They do not disturb the choice of the mark.
  EXPECT_EQ(Send(LVM_GETSELECTIONMARK, 0, 0), 3);
  // Flags given together must all hold. All four rows are selected at this point, but only row 3
  // is focused as well.
  EXPECT_EQ(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED | LVNI_FOCUSED), 3);
  // A parent may refuse a change.
  Log().answers[LVN_ITEMCHANGING] = TRUE;
  // This asks to deselect row 0. The TRUE answer to LVN_ITEMCHANGING stops the change before it is
  // made, so the next line still finds the row selected.
  SetState(0, 0, LVIS_SELECTED);
  EXPECT_EQ(Send(LVM_GETITEMSTATE, 0, LVIS_SELECTED), LVIS_SELECTED);
  // Prepared answers stay in force until cleared; left in place, this one would also block the
  // state changes on the next list.
  Log().answers.clear();
  // A single-selection list keeps one selected row.
  HWND multi = list_;
  MakeList(LVS_REPORT | LVS_SINGLESEL);
  AddRow("one");
  AddRow("two");
  SetState(0, LVIS_SELECTED, LVIS_SELECTED);
  SetState(1, LVIS_SELECTED, LVIS_SELECTED);
  // Selecting row 1 has deselected row 0; no call did that explicitly.
  EXPECT_EQ(Selected(), std::vector<int>{1});
  DestroyWindow(multi);
}

// Follows single and whole-list deletion through the notifications. The hook runs while the list
// is still inside the delete call, so the messages it sends back reach the list in the middle of
// its own work, and the row has to be intact until the hook returns.
TEST_F(ListViewTest, InsertAndDeleteAreToldForEachRow) {
  BuildReport();
  // Goes in between carol and alice, so alice, dave and bob each move down one row.
  ASSERT_EQ(AddRow("erin", 50, 0, 1), 1);
  std::vector<Note> inserted = Log().Only(LVN_INSERTITEM);
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0].item, 1);
  // While a row's deletion is told, the row can still be read (and its item
  // data cleared), as a parent that frees it does.
  std::vector<LPARAM> read_during;
  Log().hook = [&](const NMHDR* hdr) {
    if (hdr->code != LVN_DELETEITEM) return;
    // NMHDR is the first member of NMLISTVIEW, so the header pointer of a list notification can be
    // cast to the larger structure.
    int row = reinterpret_cast<const NMLISTVIEW*>(hdr)->iItem;
    read_during.push_back(Param(row));
    LVITEMA clear;
    clear.mask = LVIF_PARAM;
    clear.iItem = row;
    clear.lParam = 0;
    // Writes to the row that is being deleted. A parent that frees its data clears the pointer
    // like this, so the list must accept the change.
    Send(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&clear));
  };
  Log().notes.clear();
  ASSERT_TRUE(Send(LVM_DELETEITEM, 1, 0));
  EXPECT_EQ(read_during, std::vector<LPARAM>{50});
  // The notification carries the item data in its own member, so the note shows 50 although the
  // hook set the row's data to 0.
  EXPECT_EQ(Log().Only(LVN_DELETEITEM)[0].param, 50);
  EXPECT_EQ(Send(LVM_GETITEMCOUNT, 0, 0), 4);
  // All rows: LVN_DELETEALLITEMS, then each row.
  read_during.clear();
  Log().notes.clear();
  ASSERT_TRUE(Send(LVM_DELETEALLITEMS, 0, 0));
  std::vector<UINT> codes = Log().Codes();
  // One note for the whole list and one for each of the four rows.
  ASSERT_EQ(codes.size(), 5u);
  EXPECT_EQ(codes[0], LVN_DELETEALLITEMS);
  // No single row is meant, so the item index is -1.
  EXPECT_EQ(Log().notes[0].item, -1);
  // The rows are told from the top down, and each still has its data when its turn comes.
  EXPECT_EQ(read_during, (std::vector<LPARAM>{10, 20, 30, 40}));
  EXPECT_EQ(Send(LVM_GETITEMCOUNT, 0, 0), 0);
  // A parent that answers TRUE hears of no single row.
  Log().hook = nullptr;
  AddRow("x");
  AddRow("y");
  Log().notes.clear();
  Log().answers[LVN_DELETEALLITEMS] = TRUE;
  ASSERT_TRUE(Send(LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(Log().Codes(), std::vector<UINT>{LVN_DELETEALLITEMS});
  EXPECT_EQ(Send(LVM_GETITEMCOUNT, 0, 0), 0);
  // Posted, as a worker clears the list: done when the list's thread runs it.
  Log().answers.clear();
  AddRow("z");
  PostMessageA(list_, LVM_DELETEALLITEMS, 0, 0);
  // Posting only queues the message, so the row stays until this thread's message loop hands it to
  // the list.
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_EQ(Send(LVM_GETITEMCOUNT, 0, 0), 0);
}

// Compares item data, not row numbers. The high word of the sort value gives the direction:
// MAKELONG(0, 1) has 1 there, so 10 against 20 gives -1 and sorts upwards, while MAKELONG(0, 0)
// turns the sign round. The low word is not read. Comparing instead of subtracting keeps a large
// difference from being cut to the wrong sign in an int.
int CALLBACK_ByParam(LPARAM a, LPARAM b, LPARAM sort) {
  int result = a < b ? -1 : (a > b ? 1 : 0);
  return HIWORD(static_cast<DWORD>(sort)) ? result : -result;
}

TEST_F(ListViewTest, SortWithACallbackKeepsStatesOnTheirRows) {
  BuildReport();
  SetState(2, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);  // dave, 30
  // The rows already stand as 10, 20, 30, 40, so this upward sort must leave each of them, and the
  // focus, in place.
  ASSERT_TRUE(Send(LVM_SORTITEMS, MAKELONG(0, 1), reinterpret_cast<LPARAM>(CALLBACK_ByParam)));
  std::vector<LPARAM> order;
  order.reserve(4);
  for (int i = 0; i < 4; ++i) order.push_back(Param(i));
  EXPECT_EQ(order, (std::vector<LPARAM>{10, 20, 30, 40}));
  EXPECT_EQ(Text(2), "dave");
  EXPECT_EQ(FocusedRow(), 2);
  // Downwards the rows become bob 40, dave 30, alice 20, carol 10. Dave goes from row 2 to row 1,
  // and the focus and the selection mark must go with him.
  ASSERT_TRUE(Send(LVM_SORTITEMS, MAKELONG(0, 0), reinterpret_cast<LPARAM>(CALLBACK_ByParam)));
  EXPECT_EQ(Text(0), "bob");
  EXPECT_EQ(Text(0, 1), "Bob");  // the sub-items go with their row
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(Send(LVM_GETSELECTIONMARK, 0, 0), 1);
  // Without a compare function the sort is refused.
  EXPECT_FALSE(Send(LVM_SORTITEMS, 0, 0));
}

// Plays clicks one after another on the same list; each step starts from the selection, focus and
// mark the step before it left. Ctrl on row 3 deselects it but leaves the mark there, which is why
// shift on row 1 then selects 1 to 3 and drops row 0.
TEST_F(ListViewTest, ClicksSelectAsAPersonExpects) {
  BuildReport();
  struct Step {
    const char* what;
    int row;
    unsigned modifiers;
    std::vector<int> selected;
    int focused;
  } steps[] = {
      {"a click selects", 1, 0, {1}, 1},
      {"another click moves it", 3, 0, {3}, 3},
      {"ctrl adds", 0, testing::kControl, {0, 3}, 0},
      {"ctrl again removes", 3, testing::kControl, {0}, 3},
      {"shift extends from the mark", 1, testing::kShift, {1, 2, 3}, 1},
      {"the empty area clears", -1, 0, {}, 1},
  };
  for (const auto& s : steps) {
    // Row -1 stands for a click below the four rows, near the bottom of a list 200 high.
    POINT at = s.row >= 0 ? LabelPoint(s.row) : POINT{20, 180};
    if (s.modifiers & testing::kControl) testing::KeyDown(VK_CONTROL);
    if (s.modifiers & testing::kShift) testing::KeyDown(VK_SHIFT);
    // The modifiers are held down around the click, because the list looks at them while it
    // handles the mouse message.
    ASSERT_TRUE(testing::Click(list_, at)) << s.what;
    if (s.modifiers & testing::kShift) testing::KeyUp(VK_SHIFT);
    if (s.modifiers & testing::kControl) testing::KeyUp(VK_CONTROL);
    EXPECT_EQ(Selected(), s.selected) << s.what;
    EXPECT_EQ(FocusedRow(), s.focused) << s.what;
  }
  EXPECT_EQ(GetFocus(), list_);
  std::vector<Note> clicks = Log().Only(NM_CLICK);
  // Each of the six steps gives one NM_CLICK, including the click on the empty area, which reports
  // row -1.
  ASSERT_EQ(clicks.size(), 6u);
  EXPECT_EQ(clicks[0].item, 1);
  EXPECT_EQ(clicks[0].param, 20);
  // The third step held only Ctrl, and the notification passes that on.
  EXPECT_EQ(clicks[2].key_flags, LVKF_CONTROL);
  EXPECT_EQ(clicks[5].item, -1);
  // Double and right clicks carry the row and the point.
  Log().notes.clear();
  ASSERT_TRUE(testing::DoubleClick(list_, LabelPoint(2)));
  std::vector<Note> dbl = Log().Only(NM_DBLCLK);
  ASSERT_EQ(dbl.size(), 1u);
  EXPECT_EQ(dbl[0].item, 2);
  // A double click also activates the row, and does so once.
  EXPECT_EQ(Log().Only(LVN_ITEMACTIVATE).size(), 1u);
  POINT at = LabelPoint(0);
  ASSERT_TRUE(testing::Click(list_, at, detail::MouseButton::kRight));
  std::vector<Note> right = Log().Only(NM_RCLICK);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].item, 0);
  // The parent gets the point in the list's client coordinates, the same ones the click was made
  // in.
  EXPECT_EQ(right[0].point.x, at.x);
  EXPECT_EQ(right[0].point.y, at.y);
  EXPECT_EQ(Selected(), std::vector<int>{0});  // the right-clicked row alone
}

TEST_F(ListViewTest, SingleSelectionIgnoresTheModifiers) {
  BuildReport(LVS_SINGLESEL);
  ASSERT_TRUE(testing::Click(list_, LabelPoint(0)));
  testing::KeyDown(VK_CONTROL);
  ASSERT_TRUE(testing::Click(list_, LabelPoint(2)));
  testing::KeyUp(VK_CONTROL);
  // Ctrl would have added row 2 to row 0 in a multiple-selection list; here the selection simply
  // moves.
  EXPECT_EQ(Selected(), std::vector<int>{2});
}

// Plays keys on one list, each step starting where the last one ended. Plain keys move focus and
// selection together, Shift stretches the selection from the mark, and Ctrl moves the focus alone
// until Space toggles the focused row: from {0}, Ctrl+Down twice and Ctrl+Space give {0, 2}.
TEST_F(ListViewTest, KeysMoveTheFocusAndTheSelection) {
  BuildReport();
  // Keys go to the window with the focus, so the list must have it before the first step.
  SetFocus(list_);
  ASSERT_TRUE(PumpUntilIdle());
  struct Step {
    int key;
    unsigned modifiers;
    std::vector<int> selected;
    int focused;
  } steps[] = {
      {VK_DOWN, 0, {0}, 0},  // nothing focused yet: the first row
      {VK_DOWN, 0, {1}, 1},
      {VK_DOWN, testing::kShift, {1, 2}, 2},
      {VK_END, testing::kShift, {1, 2, 3}, 3},
      {VK_HOME, 0, {0}, 0},
      {VK_DOWN, testing::kControl, {0}, 1},  // the focus alone moves
      {VK_DOWN, testing::kControl, {0}, 2},
      {VK_SPACE, testing::kControl, {0, 2}, 2},
      {VK_UP, 0, {1}, 1},
      {VK_NEXT, 0, {3}, 3},
      {VK_PRIOR, 0, {0}, 0},
  };
  for (const auto& s : steps) {
    PressKey(s.key, s.modifiers);
    EXPECT_EQ(Selected(), s.selected) << "key " << s.key;
    EXPECT_EQ(FocusedRow(), s.focused) << "key " << s.key;
  }
  Log().notes.clear();
  PressKey(VK_RETURN);
  // The raw key is told first and its meaning second; a parent that handles both depends on this
  // order.
  EXPECT_EQ(Log().Codes(), (std::vector<UINT>{LVN_KEYDOWN, NM_RETURN}));
  testing::TypeText("d");
  // Typing a letter jumps to a row that begins with it: the focus was on row 0, and "d" finds dave
  // at row 2.
  EXPECT_EQ(Selected(), std::vector<int>{2});
  // F2 asks the parent before any label is edited.
  DWORD style = static_cast<DWORD>(GetWindowLongPtrA(list_, GWL_STYLE));
  SetWindowLongPtrA(list_, GWL_STYLE, style | LVS_EDITLABELS);
  Log().notes.clear();
  // A nonzero answer refuses the edit, so no edit box opens and no further notification follows.
  Log().answers[LVN_BEGINLABELEDITA] = 1;
  PressKey(VK_F2);
  EXPECT_EQ(Log().Codes(), std::vector<UINT>{LVN_BEGINLABELEDITA});
}

TEST_F(ListViewTest, HeaderClicksSortAndDividersResize) {
  BuildReport();
  RECT first = ItemRect(0);
  ASSERT_GT(first.top, 0);  // below the header
  // The header fills the space above the first row, so half of that row's top is a height inside
  // the header.
  int header_y = first.top / 2;
  ASSERT_TRUE(testing::Click(list_, POINT{130, header_y}));  // "First Name"
  std::vector<Note> clicks = Log().Only(LVN_COLUMNCLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].sub_item, 1);
  EXPECT_EQ(clicks[0].item, -1);
  EXPECT_TRUE(Selected().empty());  // a header click selects no row
  // A drag on the divider right of "User Name" resizes it, and clicks nothing.
  Log().notes.clear();
  // Column 0 is 90 wide, so its right divider is at x = 90. Moving 40 to the right makes the width
  // 90 + 40 = 130.
  ASSERT_TRUE(testing::MouseDown(list_, POINT{90, header_y}));
  ASSERT_TRUE(testing::MouseMove(list_, POINT{130, header_y}));
  ASSERT_TRUE(testing::MouseUp(list_, POINT{130, header_y}));
  EXPECT_EQ(Send(LVM_GETCOLUMNWIDTH, 0, 0), 130);
  EXPECT_TRUE(Log().Only(LVN_COLUMNCLICK).empty());
  // Automatic widths: the widest text, or the header's.
  ASSERT_TRUE(Send(LVM_SETCOLUMNWIDTH, 2, MAKELPARAM(static_cast<WORD>(LVSCW_AUTOSIZE), 0)));
  int fit = static_cast<int>(Send(LVM_GETCOLUMNWIDTH, 2, 0));
  int text = static_cast<int>(Send(LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>("Available")));
  EXPECT_GT(fit, text);
  // The column fits its widest text, "Available", plus a margin of under 20 pixels.
  EXPECT_LT(fit, text + 20);
  // LVS_NOSORTHEADER: the header is not a button.
  SetWindowLongPtrA(list_, GWL_STYLE, GetWindowLongPtrA(list_, GWL_STYLE) | LVS_NOSORTHEADER);
  Log().notes.clear();
  // After the drag the second column begins at x = 130, so 150 is inside it and clear of the
  // divider.
  ASSERT_TRUE(testing::Click(list_, POINT{150, header_y}));
  EXPECT_TRUE(Log().Only(LVN_COLUMNCLICK).empty());
}

TEST_F(ListViewTest, EnsureVisibleScrollsTheReport) {
  MakeList(LVS_REPORT, 300, 120);
  AddColumn(0, "Name", 120);
  // The temporary string lives to the end of the statement, which is long enough because AddRow
  // sends its message and waits for the answer.
  for (int i = 0; i < 40; ++i) AddRow(("Row " + std::to_string(i)).c_str(), i);
  ASSERT_TRUE(PumpUntilIdle());
  // The test never asked for this style bit; the list sets it when its rows no longer fit.
  EXPECT_NE(GetWindowLongPtrA(list_, GWL_STYLE) & WS_VSCROLL, 0);
  RECT client;
  GetClientRect(list_, &client);
  EXPECT_GT(ItemRect(30).top, client.bottom);
  // FALSE means that a partly visible row is not enough: the list has to scroll until the whole of
  // row 30 shows.
  ASSERT_TRUE(Send(LVM_ENSUREVISIBLE, 30, FALSE));
  RECT r = ItemRect(30);
  EXPECT_LE(r.bottom, client.bottom);
  // Row rectangles move with the scroll, so row 0 now lies above the visible area.
  EXPECT_GT(r.top, ItemRect(0).bottom);
  EXPECT_GT(Send(LVM_GETTOPINDEX, 0, 0), 0);
  // Hit testing follows the scroll.
  LVHITTESTINFO info;
  info.pt = POINT{20, (r.top + r.bottom) / 2};
  EXPECT_EQ(Send(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), 30);
  EXPECT_NE(info.flags & LVHT_ONITEM, 0u);
}

// SendMessageA from another thread blocks until the thread that owns the window handles the
// message. The worker can therefore get on only while this thread keeps running its message loop,
// and the parent's notifications arrive on this thread too.
TEST_F(ListViewTest, AWorkerFillsTheListAndTheParentHearsOnTheListsThread) {
  MakeList(LVS_REPORT);
  AddColumn(0, "User Name", 90);
  AddColumn(1, "Status", 90);
  // Kept without a lock: the hook runs on the list's own thread, as the last loop of the test
  // confirms.
  std::vector<std::thread::id> told_on;
  Log().hook = [&](const NMHDR* hdr) {
    if (hdr->code == LVN_INSERTITEM) told_on.push_back(std::this_thread::get_id());
  };
  std::atomic<bool> done{false};
  HWND list = list_;
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      std::string name = "user" + std::to_string(i);
      LVITEMA item;
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = i;
      // The name must outlive the call; the blocking send ensures that the list has taken the text
      // before the loop moves on.
      item.pszText = name.data();
      item.lParam = i;
      int row =
          static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
      LVITEMA sub;
      sub.iSubItem = 1;
      sub.pszText = const_cast<char*>("Available");
      SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&sub));
    }
    done = true;
    // Posted after done is set. The other way round, the owner could wake, still read false, and
    // go back to waiting with nothing left to wake it.
    PostMessageA(list, WM_NULL, 0, 0);  // wakes the owner's wait
  });
  // This thread owns the list: it serves the worker's messages while it waits.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    // PeekMessageA also runs messages that other threads have sent to this one, which is how the
    // worker's inserts are served.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // The worker may have finished while the queue was being emptied, so the flag is read again
    // before sleeping.
    if (!done) WaitMessage();
  }
  worker.join();
  Log().hook = nullptr;
  ASSERT_TRUE(done);
  EXPECT_EQ(Send(LVM_GETITEMCOUNT, 0, 0), 20);
  EXPECT_EQ(Text(19), "user19");
  EXPECT_EQ(Text(19, 1), "Available");
  ASSERT_EQ(told_on.size(), 20u);
  for (const auto& id : told_on) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(ListViewTest, SortedStylesAndCallbackTexts) {
  MakeList(LVS_REPORT | LVS_SORTASCENDING);
  AddColumn(0, "Name", 100);
  // AddRow asks for the end each time, but the style puts each row in its place: Alpha, bravo,
  // charlie, delta.
  for (const char* t : {"delta", "Alpha", "charlie", "bravo"}) AddRow(t);
  EXPECT_EQ(Text(0), "Alpha");
  EXPECT_EQ(Text(1), "bravo");
  EXPECT_EQ(Text(3), "delta");
  // A text the parent gives when asked (LVN_GETDISPINFOA).
  Log().hook = [](const NMHDR* hdr) {
    if (hdr->code != LVN_GETDISPINFOA) return;
    auto* info = reinterpret_cast<NMLVDISPINFOA*>(const_cast<NMHDR*>(hdr));
    // The mask says which members the list is asking for; the hook fills in the text only when it
    // is wanted.
    if (info->item.mask & LVIF_TEXT) {
      // Writes into the buffer the list supplies, within its given size. The request carries the
      // row's item data, so data 7 gives "asked 7".
      std::snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "asked %d",
                    static_cast<int>(info->item.lParam));
    }
  };
  LVITEMA item;
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = 9;
  // A marker value, not a string: the list keeps no text for this row and asks the parent whenever
  // it needs one.
  item.pszText = LPSTR_TEXTCALLBACKA;
  item.lParam = 7;
  // The sorted list need not put the row at the requested 9, so the returned index is used to read
  // it back.
  int row = static_cast<int>(Send(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  ASSERT_GE(row, 0);
  EXPECT_EQ(Text(row), "asked 7");
  Log().hook = nullptr;
}

TEST_F(ListViewTest, TheStyleSwitchesTheView) {
  MakeList(LVS_REPORT, 300, 200);
  HIMAGELIST small = IconList({110, 108, 109}, 16);
  HIMAGELIST large = IconList({110, 108, 109}, 32);
  Send(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
  Send(LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(large));
  AddColumn(0, "Name", 100);
  for (int i = 0; i < 12; ++i) AddRow(("User " + std::to_string(i)).c_str(), i, i % 3);
  // Replaces only the view bits of the style. The other bits are kept, since the list may have
  // changed some itself, such as those for its scroll bars.
  auto set_view = [&](DWORD view) {
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(list_, GWL_STYLE));
    SetWindowLongPtrA(list_, GWL_STYLE, (style & ~LVS_TYPEMASK) | view);
    PumpUntilIdle();
  };
  struct Case {
    DWORD view;
    bool second_beside_first;  // row 1 right of row 0 (else below it)
    bool icon_above_label;
  } cases[] = {
      {LVS_REPORT, false, false},
      {LVS_ICON, true, true},
      {LVS_SMALLICON, true, false},
      {LVS_LIST, false, false},
  };
  for (const auto& c : cases) {
    set_view(c.view);
    RECT a = ItemRect(0), b = ItemRect(1);
    // Both edges are compared so that "beside" also means the same height, and "below" the same
    // left edge.
    EXPECT_EQ(b.left > a.left, c.second_beside_first) << "view " << c.view;
    EXPECT_EQ(b.top > a.top, !c.second_beside_first) << "view " << c.view;
    RECT icon = ItemRect(0, LVIR_ICON), label = ItemRect(0, LVIR_LABEL);
    EXPECT_EQ(label.top >= icon.bottom, c.icon_above_label) << "view " << c.view;
    // The icon's width shows which image list is in use: 32 for the large icons and 16 for the
    // other three views.
    EXPECT_EQ(icon.right - icon.left, c.view == LVS_ICON ? 32 : 16) << "view " << c.view;
  }
  // The list view fills columns top to bottom, then goes right.
  set_view(LVS_LIST);
  // Twelve rows do not fit in one column of a list 200 high, so row 11 must have moved into a
  // later one.
  EXPECT_GT(ItemRect(11).left, ItemRect(0).left);
  // The list owns its image lists: they go with it.
  DestroyWindow(list_);
  EXPECT_EQ(ImageList_GetImageCount(small), 0);
}

TEST_F(ListViewTest, SnapshotsOfTheFourViews) {
  // LVS_SHOWSELALWAYS keeps the selected row drawn as selected even when the window lacks the
  // focus, so the pictures do not depend on that.
  MakeList(LVS_REPORT | LVS_SHOWSELALWAYS, 490, 320);
  Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  Send(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(IconList({110, 108, 109}, 16)));
  Send(LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(IconList({110, 108, 109}, 32)));
  AddColumn(0, "User Name", 90);
  AddColumn(1, "First Name", 80);
  AddColumn(2, "Last Name", 80);
  AddColumn(3, "Status", 70);
  AddColumn(4, "Status Label", 110);
  struct User {
    const char* name;
    const char* first;
    const char* last;
    // An index into status_names, so it must be from 0 to 4.
    int status;
    const char* label;
  } users[] = {
      {"amartin", "Anna", "Martin", 2, "At my desk"}, {"bkeller", "Boris", "Keller", 0, ""},
      {"cdubois", "Claire", "Dubois", 3, "Lunch"},    {"dnovak", "Dan", "Novak", 4, "Meeting"},
      {"eolsen", "Erik", "Olsen", 2, "Via proxy"},    {"fsato", "Fumiko", "Sato", 0, ""},
  };
  const char* status_names[] = {"Offline", "Invisible", "Available", "Away", "Busy"};
  for (const User& u : users) {
    // Offline users get image 0, those labelled "Via proxy" image 2 and the rest image 1: bkeller
    // 0, eolsen 2, amartin 1.
    int image = u.status == 0 ? 0 : (std::string(u.label) == "Via proxy" ? 2 : 1);
    int row = AddRow(u.name, 0, image);
    SetSubText(row, 1, u.first);
    SetSubText(row, 2, u.last);
    SetSubText(row, 3, status_names[u.status]);
    SetSubText(row, 4, u.label);
  }
  SetState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SetFocus(list_);
  struct Shot {
    DWORD view;
    const char* name;
  } shots[] = {
      {LVS_REPORT, "list-view-report"},
      {LVS_ICON, "list-view-icon"},
      {LVS_SMALLICON, "list-view-small-icon"},
      {LVS_LIST, "list-view-list"},
  };
  // The same window is switched from view to view, so the four pictures show the same rows,
  // selection and focus.
  for (const Shot& shot : shots) {
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(list_, GWL_STYLE));
    SetWindowLongPtrA(list_, GWL_STYLE, (style & ~LVS_TYPEMASK) | shot.view);
    ASSERT_TRUE(testing::Snapshot(parent_, shot.name)) << shot.name;
  }
}

}  // namespace
}  // namespace platform::ui::cc_test
