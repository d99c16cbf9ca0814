// The tab control: its messages as a table, a click and the keys with
// TCN_SELCHANGING (and its veto) and TCN_SELCHANGE, and a snapshot.
#include "platform/ui/tests/support/BarHarness.h"

namespace platform::ui::bars_test {
namespace {

class TabTest : public BarHarness {
 protected:
  // Gives four tabs with the first one selected. Index 99 lies past the end, so each insert
  // appends and the names keep their order. The notifications recorded so far are dropped, so a
  // test sees only its own.
  HWND MakeTabs() {
    HWND tabs = Make(WC_TABCONTROLA, "", WS_TABSTOP | WS_CLIPSIBLINGS, 10, 10, 400, 260, 1200);
    for (const char* name : {"General", "Directory", "Logging", "Advanced"}) {
      TCITEMA item;
      // The mask names the fields that are filled in; the rest of the structure is left unset.
      item.mask = TCIF_TEXT | TCIF_PARAM;
      item.pszText = const_cast<LPSTR>(name);
      item.lParam = name[0];
      SendMessageA(tabs, TCM_INSERTITEMA, 99, reinterpret_cast<LPARAM>(&item));
    }
    BarNotes().clear();
    return tabs;
  }
  static POINT CentreOf(HWND tabs, int i) {
    // Asks the control for the rectangle, so that clicks land on the tab whatever the font makes
    // of its width.
    RECT r{};
    EXPECT_TRUE(SendMessageA(tabs, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

TEST_F(TabTest, MessagesTable) {
  HWND tabs = Make(WC_TABCONTROLA, "", 0, 10, 10, 300, 200, 1201);
  TCITEMA first{TCIF_TEXT, 0, 0, const_cast<LPSTR>("First"), 0, -1, 0};
  // Has its own lParam, 42, which tells it apart from the other when it is read back.
  TCITEMA second{TCIF_TEXT | TCIF_PARAM, 0, 0, const_cast<LPSTR>("Second"), 0, -1, 42};
  char text[16] = "";
  TCITEMA read{TCIF_TEXT | TCIF_PARAM, 0, 0, text, sizeof text, -1, 0};
  // The rows share one control and must run in order. Inserting "Second" at 0 pushes "First" to
  // index 1 and the selection goes with it, from 0 to 1. TCM_SETCURSEL answers with the previous
  // selection, hence 1 when 2 is selected.
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT want;
  } cases[] = {
      {"empty", TCM_GETITEMCOUNT, 0, 0, 0},
      {"nothing selected", TCM_GETCURSEL, 0, 0, -1},
      {"insert", TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&first), 0},
      {"the first is selected", TCM_GETCURSEL, 0, 0, 0},
      {"insert before it", TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&second), 0},
      {"the selection moves with it", TCM_GETCURSEL, 0, 0, 1},
      {"past the end appends", TCM_INSERTITEMA, 7, reinterpret_cast<LPARAM>(&first), 2},
      {"three", TCM_GETITEMCOUNT, 0, 0, 3},
      {"read one", TCM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read), TRUE},
      {"read none", TCM_GETITEMA, 5, reinterpret_cast<LPARAM>(&read), FALSE},
      {"select", TCM_SETCURSEL, 2, 0, 1},
      {"selected", TCM_GETCURSEL, 0, 0, 2},
      {"select none", TCM_SETCURSEL, 9, 0, -1},
      {"delete the selected", TCM_DELETEITEM, 2, 0, TRUE},
      {"none selected", TCM_GETCURSEL, 0, 0, -1},
      {"delete all", TCM_DELETEALLITEMS, 0, 0, TRUE},
      {"empty again", TCM_GETITEMCOUNT, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageA(tabs, c.msg, c.wparam, c.lparam), c.want) << c.what;
  }
  // The failed read of item 5 came after the good one and used the same structure, so this also
  // shows that it left the text alone.
  EXPECT_STREQ(text, "Second");
  EXPECT_EQ(read.lParam, 42);
  EXPECT_TRUE(BarNotes().empty());  // no notifications for a program's own change

  // TCM_ADJUSTRECT: the display area lies inside, and back again.
  RECT r{0, 0, 300, 200};
  // FALSE turns the control's outer rectangle into the display area, and TRUE goes the other way.
  // The two must be exact opposites, since the starting rectangle has to come back.
  SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  EXPECT_GT(r.left, 0);
  EXPECT_GT(r.top, 15);
  EXPECT_LT(r.right, 300);
  EXPECT_LT(r.bottom, 200);
  SendMessageA(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);
}

TEST_F(TabTest, AClickAsksFirstAndAVetoKeepsTheTab) {
  HWND tabs = MakeTabs();
  // A value that TCM_GETCURSEL cannot give, so a handler that never ran would be noticed.
  int selected_while_changing = -2;
  bool veto = false;
  // veto is captured by reference, so setting it later changes the answer without installing a new
  // handler.
  NotifyAnswer() = [&](NMHDR* h) -> LRESULT {
    if (h->code == TCN_SELCHANGING) {
      selected_while_changing = static_cast<int>(SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
      return veto ? TRUE : FALSE;
    }
    return 0;
  };
  ASSERT_TRUE(testing::Click(tabs, CentreOf(tabs, 2)));
  EXPECT_EQ(TakeCodes(tabs, WM_NOTIFY), (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  // While TCN_SELCHANGING is being answered the old tab is still the selected one; the change
  // happens only after the parent has agreed.
  EXPECT_EQ(selected_while_changing, 0);
  EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(GetFocus(), tabs);

  veto = true;
  ASSERT_TRUE(testing::Click(tabs, CentreOf(tabs, 1)));
  // A refused change stops after the question: no TCN_SELCHANGE follows and tab 2 stays selected.
  EXPECT_EQ(TakeCodes(tabs, WM_NOTIFY), (std::vector<UINT>{TCN_SELCHANGING}));
  EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 2);

  // The selected tab again: nothing to tell.
  veto = false;
  ASSERT_TRUE(testing::Click(tabs, CentreOf(tabs, 2)));
  EXPECT_TRUE(TakeCodes(tabs, WM_NOTIFY).empty());
}

TEST_F(TabTest, KeysMoveTheSelection) {
  HWND tabs = MakeTabs();
  // The keys go to the window with the focus, so this has to come first.
  SetFocus(tabs);
  // Each row starts from the tab the row before it left, beginning at 0. Ctrl+Tab and
  // Ctrl+Shift+Tab wrap round at the ends, while the right arrow stops at the last tab.
  struct Case {
    int key;
    unsigned modifiers;
    int want;
  } cases[] = {
      {VK_RIGHT, 0, 1},
      {VK_RIGHT, 0, 2},
      {VK_LEFT, 0, 1},
      {VK_TAB, testing::kControl, 2},
      {VK_TAB, testing::kControl, 3},
      {VK_TAB, testing::kControl, 0},  // round to the first
      {VK_TAB, testing::kControl | testing::kShift, 3},
      {VK_RIGHT, 0, 3},  // at the end: nothing
      {VK_HOME, 0, 0},
  };
  for (const auto& c : cases) {
    testing::PressKey(c.key, c.modifiers);
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), c.want) << c.key;
  }
  int changes = 0;
  for (const auto& n : BarNotes()) changes += n.code == TCN_SELCHANGE;
  // Nine keys are pressed, and the right arrow on the last tab changes nothing, which leaves
  // eight.
  EXPECT_EQ(changes, 8);
}

TEST_F(TabTest, Snapshot) {
  HWND tabs = MakeTabs();
  SendMessageA(tabs, TCM_SETCURSEL, 1, 0);
  // The size of the control made by MakeTabs, in its own coordinates. After the adjustment it is
  // the display area, and the label, a child of the tab control, is placed 10 pixels inside it.
  RECT area{0, 0, 400, 260};
  SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  HWND label =
      CreateWindowExA(0, WC_STATICA, "Directory Services settings", WS_CHILD | WS_VISIBLE,
                      area.left + 10, area.top + 10, 250, 16, tabs, nullptr, nullptr, nullptr);
  ASSERT_NE(label, nullptr);
  // The focus is set before the picture is taken, so that the focused look is the same on every
  // run.
  SetFocus(tabs);
  EXPECT_TRUE(testing::Snapshot(parent_, "tab-control"));
}

}  // namespace
}  // namespace platform::ui::bars_test
