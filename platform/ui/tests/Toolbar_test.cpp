// The toolbar: the console's command bar built as the console builds it, its
// messages as a table, clicks, drop-down arrows, hot tracking and tips, and
// a console-like frame (rebar, toolbar, status bar, a tip) as a snapshot.
#include <algorithm>
#include <cstring>

#include "platform/ui/tests/support/BarHarness.h"

namespace platform::ui::bars_test {
namespace {

// Drives a real toolbar window with messages and simulated mouse input, then checks its answers
// and the notes its parent receives. The fixture builds the bar in a fixed order: pictures,
// buttons, font, labels, and last a button size measured from those labels. Most tests take a bar
// that is already placed, with the notes from building it cleared, and address buttons either by
// command id or by index, where separators count too. Tests that need the parent to reply install
// a function through NotifyAnswer(). The snapshot test hosts the same bar in a rebar, so its
// parent window changes after creation.
constexpr int kConnect = 7001, kUser = 7002, kMessage = 7003, kFind = 7004, kView = 7005,
              kHelp = 7006;

// Owns the image lists and the font that the toolbar borrows. The toolbar does not free them, so
// they have to outlive the window and be released here. One fixture holds one set, so a test
// builds one bar.
class ToolbarTest : public BarHarness {
 protected:
  void TearDown() override {
    BarHarness::TearDown();  // the windows first: they draw with these
    // The null checks let this run for a test that stopped before the bar was built, when the
    // members still hold their initial null.
    if (images_ != nullptr) ImageList_Destroy(images_);
    if (hot_ != nullptr) ImageList_Destroy(hot_);
    if (font_ != nullptr) DeleteObject(font_);
  }

  // Builds a list of six 20x20 pictures from bitmap resources two ids apart: 122 gives 122, 124
  // and so on to 132, while 123 gives 123 to 133. The normal and hot pictures thus interleave, and
  // the same index in both lists belongs to the same button. The caller owns the returned list.
  static HIMAGELIST Pictures(int first) {
    HIMAGELIST list = ImageList_Create(20, 20, ILC_COLOR24 | ILC_MASK, 0, 8);
    for (int n = 0; n < 6; ++n) {
      auto bitmap = static_cast<HBITMAP>(LoadImageA(
          ConsoleArtworkInstance(), MAKEINTRESOURCEA(first + 2 * n), IMAGE_BITMAP, 0, 0, 0));
      EXPECT_NE(bitmap, nullptr) << first + 2 * n;
      // RGB(0, 128, 128) is the background colour that becomes transparent. The list keeps its own
      // copy of the pixels, so the bitmap can be deleted straight away.
      ImageList_AddMasked(list, bitmap, RGB(0, 128, 128));
      DeleteObject(bitmap);
    }
    return list;
  }

  // The console's command bar on `parent` (its buttons, pictures, labels and
  // sizes), without the menus behind its drop-down buttons.
  HWND MakeCommandBar(HWND parent) {
    // Created with no size: CCS_NORESIZE and CCS_NOPARENTALIGN stop the bar from sizing and
    // placing itself, so whoever hosts it must do that.
    HWND bar =
        CreateWindowExA(WS_EX_TOOLWINDOW, TOOLBARCLASSNAMEA, nullptr,
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                            TBSTYLE_TRANSPARENT | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER |
                            CCS_ADJUSTABLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_TOP,
                        0, 0, 0, 0, parent, nullptr, ConsoleArtworkInstance(), nullptr);
    EXPECT_NE(bar, nullptr);
    // The toolbar needs the structure size before any button is added, because it uses it to tell
    // which version of TBBUTTON it is given.
    SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageA(bar, TB_SETBITMAPSIZE, 0, MAKELONG(20, 20));
    images_ = Pictures(122);
    hot_ = Pictures(123);
    SendMessageA(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
    SendMessageA(bar, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot_));
    // The fields used are picture index, command, state, style, the program's own data and label
    // index. Separators take up button indexes 2 and 5 but no picture or label of their own, so
    // View is button 6 with picture 4 and label 4. Their zero in the first field asks for the
    // default separator width.
    TBBUTTON buttons[] = {
        {0, kConnect, TBSTATE_ENABLED, BTNS_DROPDOWN, {}, 102, 0},
        {1, kUser, TBSTATE_ENABLED, BTNS_DROPDOWN, {}, 175, 1},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
        {2, kMessage, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 2},
        {3, kFind, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 3},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
        {4, kView, TBSTATE_ENABLED, BTNS_DROPDOWN, {}, 104, 4},
        {5, kHelp, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 5},
    };
    // The count 8 must match the table above, separators included.
    EXPECT_TRUE(SendMessageA(bar, TB_ADDBUTTONSA, 8, reinterpret_cast<LPARAM>(buttons)));
    SendMessageA(bar, TB_SETBUTTONWIDTH, 0, MAKELONG(10, 22));
    // The labels use the user's icon title font, so text widths differ between machines. That is
    // why the button width below is measured and not a constant.
    LOGFONTA lf{};
    SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
    font_ = CreateFontIndirectA(&lf);
    SendMessageA(bar, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    // The current extended style is read and combined with the new flag, because a zero wParam
    // makes the message replace all the bits.
    SendMessageA(bar, TB_SETEXTENDEDSTYLE, 0,
                 SendMessageA(bar, TB_GETEXTENDEDSTYLE, 0, 0) | TBSTYLE_EX_DRAWDDARROWS);
    SendMessageA(bar, TB_SETMAXTEXTROWS, 2, 0);
    // TB_ADDSTRING reads strings until an empty one. The last written \0 ends "Help" and the
    // literal's own terminator makes the empty string after it. The pool starts empty, so the
    // first label gets index 0 and the rest match the label indexes in the button table.
    static const char kLabels[] = "Connect...\0User\0Message\0Find\0View\0Help\0";
    EXPECT_EQ(SendMessageA(bar, TB_ADDSTRINGA, 0, reinterpret_cast<LPARAM>(kLabels)), 0);
    // A fresh device context has the system font selected, so the bar's font must go in before
    // measuring. The old font is put back before the release, since font_ is deleted later and
    // must not still be selected.
    HDC dc = GetDC(bar);
    HGDIOBJ old = SelectObject(dc, font_);
    int widest = 0;
    // This list repeats kLabels. A label changed there has to be changed here too, or the buttons
    // are sized for the wrong text.
    for (const char* t : {"Connect...", "User", "Message", "Find", "View", "Help"}) {
      SIZE size;
      GetTextExtentPoint32A(dc, t, static_cast<int>(strlen(t)), &size);
      widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
    // With a widest label of 50 pixels and a border of 1, the width is 50 + 1 + 8 = 59. Drop-down
    // arrows are not part of it; the toolbar adds them to the buttons that have one.
    button_width_ = widest + GetSystemMetrics(SM_CXBORDER) + 8;
    SendMessageA(bar, TB_SETBUTTONSIZE, 0, MAKELONG(button_width_, 40));
    return bar;
  }

  // A toolbar sized to show its buttons, in the harness's parent.
  HWND MakePlacedBar() {
    // The bar has no size until it is moved, so clicks would have nothing to land on. The notes
    // are cleared last, after the queue has been drained, so that a test sees just what it causes
    // itself.
    HWND bar = MakeCommandBar(parent_);
    MoveWindow(bar, 0, 0, 480, 40, TRUE);
    testing::PumpUntilIdle();
    BarNotes().clear();
    return bar;
  }

  static POINT Centre(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Takes a button index, not a command id, and gives client coordinates of the bar. With
  // separators counted, 3 is Message, 4 is Find and 7 is Help.
  static RECT ItemRect(HWND bar, int index) {
    RECT r{};
    EXPECT_TRUE(SendMessageA(bar, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r)));
    return r;
  }

  HIMAGELIST images_ = nullptr;
  HIMAGELIST hot_ = nullptr;
  HFONT font_ = nullptr;
  // Width of a button without an arrow, set by MakeCommandBar. It is zero until then, so
  // expectations that use it must come after the bar is built.
  int button_width_ = 0;
};

// Runs one bar through a list of messages whose rows depend on their order: User is disabled
// before its state is read, and Find is checked before it is unchecked.
TEST_F(ToolbarTest, MessagesTable) {
  HWND bar = MakePlacedBar();
  RECT first = ItemRect(bar, 0);
  int w0 = first.right - first.left;
  char text[32] = "";
  // Filled by the row for View and read after the loop. The row for command 9999 passes the same
  // structure, so the checks below also show that a failed request leaves it untouched.
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_LPARAM | TBIF_STYLE | TBIF_IMAGE;
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT want;
  } cases[] = {
      {"eight buttons", TB_BUTTONCOUNT, 0, 0, 8},
      {"the button size", TB_GETBUTTONSIZE, 0, 0, MAKELONG(button_width_, 40)},
      {"index of View", TB_COMMANDTOINDEX, kView, 0, 6},
      {"no such command", TB_COMMANDTOINDEX, 9999, 0, -1},
      {"enabled", TB_ISBUTTONENABLED, kUser, 0, TRUE},
      {"disable User", TB_ENABLEBUTTON, kUser, FALSE, TRUE},
      {"disabled", TB_ISBUTTONENABLED, kUser, 0, FALSE},
      {"its state", TB_GETSTATE, kUser, 0, 0},
      {"enable a missing command", TB_ENABLEBUTTON, 9999, TRUE, FALSE},
      {"check Find", TB_CHECKBUTTON, kFind, TRUE, TRUE},
      {"checked", TB_ISBUTTONCHECKED, kFind, 0, TRUE},
      {"uncheck", TB_CHECKBUTTON, kFind, FALSE, TRUE},
      {"the View button's data", TB_GETBUTTONINFOA, kView, reinterpret_cast<LPARAM>(&info), 6},
      {"a missing button's data", TB_GETBUTTONINFOA, 9999, reinterpret_cast<LPARAM>(&info), -1},
      {"its label", TB_GETBUTTONTEXTA, kMessage, reinterpret_cast<LPARAM>(text), 7},
      {"more labels", TB_ADDSTRINGA, 0, reinterpret_cast<LPARAM>("Extra\0"), 6},
      {"text rows", TB_GETTEXTROWS, 0, 0, 2},
      {"drop-down arrows", TB_GETEXTENDEDSTYLE, 0, 0, TBSTYLE_EX_DRAWDDARROWS},
      {"no hot button", TB_GETHOTITEM, 0, 0, -1},
  };
  // Some expected results are derived: the state of User is 0 because enabled was its sole state
  // bit, the label call returns the 7 characters of "Message", and the added string gets index 6
  // after the six labels 0 to 5.
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageA(bar, c.msg, c.wparam, c.lparam), c.want) << c.what;
  }
  // These are the values given to View in the button table: data 104, the drop-down style and
  // picture 4.
  EXPECT_EQ(info.lParam, 104u);
  EXPECT_EQ(info.fsStyle, BTNS_DROPDOWN);
  EXPECT_EQ(info.iImage, 4);
  EXPECT_STREQ(text, "Message");

  // Item rectangles: drop-down buttons are wider by their arrow, separators
  // are narrow, and the console's menu positions follow from them.
  EXPECT_GT(w0, button_width_);
  EXPECT_EQ(first.left, 0);
  EXPECT_EQ(first.bottom - first.top, 40);
  RECT view = ItemRect(bar, 6);
  // Left of View lie two drop-down buttons, two plain buttons and two separators of 8 pixels. With
  // a plain width of 60 and a drop-down width of 75 that is 150 + 120 + 16 = 286.
  EXPECT_EQ(view.left, 2 * w0 + 2 * button_width_ + 16);
  RECT by_command{};
  ASSERT_TRUE(SendMessageA(bar, TB_GETRECT, kView, reinterpret_cast<LPARAM>(&by_command)));
  EXPECT_EQ(by_command.left, view.left);
  // The indexes run from 0 to 7, so 8 is the first one past the end.
  EXPECT_FALSE(SendMessageA(bar, TB_GETITEMRECT, 8, reinterpret_cast<LPARAM>(&by_command)));

  // Changing a button's data by command.
  info.dwMask = TBIF_LPARAM;
  // The mask now names the data field alone, so the set changes no other property of Help.
  info.lParam = 4242;
  EXPECT_TRUE(SendMessageA(bar, TB_SETBUTTONINFOA, kHelp, reinterpret_cast<LPARAM>(&info)));
  // Zeroed so that 4242 can come back only from the toolbar and not from the value left in the
  // structure.
  info.lParam = 0;
  SendMessageA(bar, TB_GETBUTTONINFOA, kHelp, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.lParam, 4242u);
  // None of the messages above, not even enabling, checking or changing data, may notify the
  // parent.
  EXPECT_TRUE(BarNotes().empty());
}

TEST_F(ToolbarTest, AClickSendsTheCommandAndADisabledButtonNothing) {
  HWND bar = MakePlacedBar();
  // Index 3 is Message, because the separator before it takes index 2.
  ASSERT_TRUE(testing::Click(bar, Centre(ItemRect(bar, 3))));
  ASSERT_EQ(BarNotes().size(), 1u);
  EXPECT_EQ(BarNotes()[0].msg, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(BarNotes()[0].id, static_cast<UINT_PTR>(kMessage));
  EXPECT_EQ(BarNotes()[0].code, 0u);
  EXPECT_EQ(BarNotes()[0].from, bar);
  BarNotes().clear();

  // Find stays disabled for the rest of the test; index 4 below is its position.
  SendMessageA(bar, TB_ENABLEBUTTON, kFind, FALSE);
  ASSERT_TRUE(testing::Click(bar, Centre(ItemRect(bar, 4))));
  ASSERT_TRUE(testing::Click(bar, Centre(ItemRect(bar, 2))));  // a separator
  EXPECT_TRUE(BarNotes().empty());

  // Pressed on one button and released on another: no command.
  ASSERT_TRUE(testing::MouseDown(bar, Centre(ItemRect(bar, 7))));
  ASSERT_TRUE(testing::MouseUp(bar, Centre(ItemRect(bar, 3))));
  EXPECT_TRUE(BarNotes().empty());
}

// Checks when the drop-down notification is sent, what it carries, and how the parent's answer
// decides whether a command follows.
TEST_F(ToolbarTest, TheArrowSendsTbnDropdownInsideThePress) {
  HWND bar = MakePlacedBar();
  struct Seen {
    int item = 0;
    RECT button{};
    bool pressed_inside = false;
  } seen;
  LRESULT answer = TBDDRET_DEFAULT;
  // Captures by reference, so assigning to answer later in the test changes the reply without
  // installing a new function.
  NotifyAnswer() = [&](NMHDR* h) -> LRESULT {
    if (h->code != TBN_DROPDOWN) return 0;
    auto* nm = reinterpret_cast<NMTOOLBARA*>(h);
    seen.item = nm->iItem;
    seen.button = nm->rcButton;
    seen.pressed_inside = true;
    return answer;
  };
  RECT user = ItemRect(bar, 1);
  // Five pixels in from the right edge lies on the arrow part of the split button, halfway down.
  POINT arrow{user.right - 5, (user.top + user.bottom) / 2};
  ASSERT_TRUE(testing::MouseDown(bar, arrow));
  EXPECT_TRUE(seen.pressed_inside);  // before the button is released
  ASSERT_TRUE(testing::MouseUp(bar, arrow));
  EXPECT_EQ(seen.item, kUser);
  EXPECT_EQ(seen.button.left, user.left);
  EXPECT_EQ(seen.button.right, user.right);
  EXPECT_EQ(TakeCodes(bar, WM_NOTIFY), (std::vector<UINT>{TBN_DROPDOWN}));

  // The face of a split drop-down button is an ordinary button.
  ASSERT_TRUE(testing::Click(bar, POINT{user.left + 8, arrow.y}));
  EXPECT_EQ(TakeCodes(bar, WM_COMMAND), (std::vector<UINT>{0}));

  // TBDDRET_TREATPRESSED makes the arrow a press of the button.
  answer = TBDDRET_TREATPRESSED;
  ASSERT_TRUE(testing::Click(bar, arrow));
  // The notification comes first and the command second, since the parent's answer to the first is
  // what causes the second.
  ASSERT_EQ(BarNotes().size(), 2u);
  EXPECT_EQ(BarNotes()[0].code, TBN_DROPDOWN);
  EXPECT_EQ(BarNotes()[1].msg, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(BarNotes()[1].id, static_cast<UINT_PTR>(kUser));
  BarNotes().clear();

  // Without TBSTYLE_EX_DRAWDDARROWS the whole button drops down.
  answer = TBDDRET_DEFAULT;
  SendMessageA(bar, TB_SETEXTENDEDSTYLE, 0, 0);
  // The rectangle is read again because removing the arrows makes the button narrower; the old one
  // would give a wrong centre.
  user = ItemRect(bar, 1);
  EXPECT_EQ(user.right - user.left, button_width_);
  ASSERT_TRUE(testing::Click(bar, Centre(user)));
  EXPECT_EQ(TakeCodes(bar, WM_NOTIFY), (std::vector<UINT>{TBN_DROPDOWN}));
}

TEST_F(ToolbarTest, AFlatToolbarTracksTheHotButton) {
  HWND bar = MakePlacedBar();
  ASSERT_TRUE(testing::MouseMove(bar, Centre(ItemRect(bar, 4))));
  // The hot item is reported as a button index, or -1 when there is none.
  EXPECT_EQ(SendMessageA(bar, TB_GETHOTITEM, 0, 0), 4);
  SendMessageA(bar, TB_ENABLEBUTTON, kHelp, FALSE);
  ASSERT_TRUE(testing::MouseMove(bar, Centre(ItemRect(bar, 7))));
  EXPECT_EQ(SendMessageA(bar, TB_GETHOTITEM, 0, 0), -1);  // a disabled button is never hot
  ASSERT_TRUE(testing::MouseMove(bar, Centre(ItemRect(bar, 3))));
  EXPECT_EQ(SendMessageA(bar, TB_GETHOTITEM, 0, 0), 3);
  // Leaving the toolbar cools the button, without a message from the bar.
  ASSERT_TRUE(testing::MouseMove(parent_, POINT{300, 200}));
  // Leaving is noticed some time after the mouse has moved, so this waits for it, unlike the moves
  // within the bar above.
  EXPECT_TRUE(testing::PumpUntil([&] { return SendMessageA(bar, TB_GETHOTITEM, 0, 0) == -1; }));
}

TEST_F(ToolbarTest, TipsAskTheParentWithTtnNeedText) {
  HWND bar = MakePlacedBar();
  // The toolbar creates this tooltip itself because of TBSTYLE_TOOLTIPS; the test borrows the
  // handle and must not destroy it.
  HWND tip = reinterpret_cast<HWND>(SendMessageA(bar, TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(IsWindowVisible(tip));
  std::vector<UINT_PTR> asked;
  NotifyAnswer() = [&](NMHDR* h) -> LRESULT {
    if (h->code != TTN_NEEDTEXTA) return 0;
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(h);
    // For a toolbar's tip, idFrom is the button's command id, not its index.
    asked.push_back(h->idFrom);
    if (h->idFrom == static_cast<UINT_PTR>(kFind)) {
      // A string resource of the program, as the console answers.
      info->hinst = ConsoleArtworkInstance();
      info->lpszText = const_cast<LPSTR>(MAKEINTRESOURCEA(9));
    } else {
      strcpy(info->szText, "Send System Message");
    }
    return 0;
  };
  ASSERT_TRUE(testing::MouseMove(bar, Centre(ItemRect(bar, 4))));
  ASSERT_TRUE(testing::PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }));
  char text[64] = "";
  GetWindowTextA(tip, text, sizeof text);
  EXPECT_STREQ(text, "Search");
  // One hover asks for the text once, and just for the button under the mouse.
  EXPECT_EQ(asked, (std::vector<UINT_PTR>{kFind}));
  EXPECT_TRUE(GetWindowLongPtrA(tip, GWL_STYLE) & WS_POPUP);

  // Another button: the tip follows with its own text.
  ASSERT_TRUE(testing::MouseMove(bar, Centre(ItemRect(bar, 3))));
  // Visibility alone is not enough to wait for, as the tip may still be showing the previous
  // button's text.
  ASSERT_TRUE(testing::PumpUntil([&] {
    GetWindowTextA(tip, text, sizeof text);
    return IsWindowVisible(tip) && strcmp(text, "Send System Message") == 0;
  }));
  // A click hides it; so does leaving the toolbar.
  ASSERT_TRUE(testing::MouseDown(bar, Centre(ItemRect(bar, 3))));
  EXPECT_FALSE(IsWindowVisible(tip));
  ASSERT_TRUE(testing::MouseUp(bar, Centre(ItemRect(bar, 3))));
  // Moves to a different button to bring the tip back, so that leaving the toolbar has something
  // to hide.
  ASSERT_TRUE(testing::MouseMove(bar, Centre(ItemRect(bar, 4))));
  ASSERT_TRUE(testing::PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }));
  ASSERT_TRUE(testing::MouseMove(parent_, POINT{300, 250}));
  EXPECT_TRUE(testing::PumpUntil([&] { return !IsWindowVisible(tip); }));
}

// The console's main window in small: a rebar with the command bar as its
// band, a status bar with two parts, one button hot, one disabled, the
// drop-down arrows and a tip.
TEST_F(ToolbarTest, ConsoleFrameSnapshot) {
  MoveWindow(parent_, 40, 40, 620, 300, TRUE);
  SetWindowTextA(parent_, "Vantrel Messaging Console");
  // The bar is made as a child of the main window and moves into the rebar later. The last check
  // depends on this order, because the toolbar goes on notifying the window it was created in.
  HWND bar = MakeCommandBar(parent_);
  HWND rebar =
      CreateWindowExA(WS_EX_TOOLWINDOW, REBARCLASSNAMEA, nullptr,
                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER |
                          RBS_BANDBORDERS | RBS_VARHEIGHT | CCS_NODIVIDER | CCS_NOPARENTALIGN,
                      0, 0, 0, 0, parent_, nullptr, nullptr, nullptr);
  ASSERT_NE(rebar, nullptr);
  REBARINFO ri{};
  ri.cbSize = sizeof ri;
  ASSERT_TRUE(SendMessageA(rebar, RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&ri)));
  SendMessageA(rebar, RB_SETBKCOLOR, 0, GetSysColor(COLOR_BTNFACE));
  RECT client;
  GetClientRect(parent_, &client);
  // The width matters here; the height of 10 is provisional, as the rebar takes its height from
  // its bands.
  MoveWindow(rebar, 0, 0, client.right, 10, TRUE);
  RECT br;
  GetWindowRect(bar, &br);
  REBARBANDINFOA band{};
  band.cbSize = sizeof band;
  band.fMask = RBBIM_STYLE | RBBIM_COLORS | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE;
  band.fStyle = RBBS_GRIPPERALWAYS;
  band.clrFore = band.clrBack = GetSysColor(COLOR_BTNFACE);
  band.hwndChild = bar;
  band.cxMinChild = band.cx = static_cast<UINT>(br.right - br.left);
  // The high word is the button height, 40, which keeps the band tall enough for a full button.
  band.cyMinChild = HIWORD(SendMessageA(bar, TB_GETBUTTONSIZE, 0, 0));
  ASSERT_TRUE(SendMessageA(rebar, RB_INSERTBANDA, 0, reinterpret_cast<LPARAM>(&band)));
  HWND status = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | 0x0010, 0, 0, 0, 0,
                                parent_, nullptr, nullptr, nullptr);
  // Right edges of the parts: the first ends at 300 and -1 stretches the second to the end of the
  // bar.
  int edges[] = {300, -1};
  SendMessageA(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
  SendMessageA(status, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("Connected to alpha"));
  SendMessageA(status, SB_SETTEXTA, 1 | SBT_POPOUT,
               reinterpret_cast<LPARAM>("Total User Accounts: 12"));
  for (int command : {kMessage, kFind}) SendMessageA(bar, TB_ENABLEBUTTON, command, FALSE);
  NotifyAnswer() = [](NMHDR* h) -> LRESULT {
    if (h->code == TTN_NEEDTEXTA) {
      auto* info = reinterpret_cast<NMTTDISPINFOA*>(h);
      info->hinst = ConsoleArtworkInstance();
      info->lpszText = const_cast<LPSTR>(MAKEINTRESOURCEA(1));
    }
    return 0;
  };
  // The console's own layout: rebar on top, status bar at the bottom.
  int r = static_cast<int>(SendMessageA(rebar, RB_GETBARHEIGHT, 0, 0));
  RECT rr;
  GetWindowRect(rebar, &rr);
  // WS_BORDER adds one pixel above and one below the bands, hence the 2.
  EXPECT_EQ(rr.bottom - rr.top, r + 2);  // the bands and WS_BORDER
  RECT sr;
  GetWindowRect(status, &sr);
  MoveWindow(status, 0, client.bottom - (sr.bottom - sr.top), client.right, sr.bottom - sr.top,
             TRUE);
  // Inserting the band has made the rebar the toolbar's parent window.
  ASSERT_EQ(GetParent(bar), rebar);
  // In the bar's client coordinates: inside the first button, at half its height of 40.
  POINT connect{10, 20};
  ASSERT_TRUE(testing::MouseMove(bar, connect));
  EXPECT_EQ(SendMessageA(bar, TB_GETHOTITEM, 0, 0), 0);
  HWND tip = reinterpret_cast<HWND>(SendMessageA(bar, TB_GETTOOLTIPS, 0, 0));
  // The picture must include the tip, so it is taken once the tip is up.
  ASSERT_TRUE(testing::PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }));
  EXPECT_TRUE(testing::SnapshotScreen("toolbar-console-frame"));
  // The toolbar's notifications still reach the window that made it.
  BarNotes().clear();
  // Help is still enabled, as Message and Find are the two disabled above.
  ASSERT_TRUE(testing::Click(bar, Centre(ItemRect(bar, 7))));
  EXPECT_EQ(TakeCodes(bar, WM_COMMAND), (std::vector<UINT>{0}));
}

}  // namespace
}  // namespace platform::ui::bars_test
