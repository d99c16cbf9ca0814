// Buttons: clicks and their BN_CLICKED, the automatic check boxes and radio
// groups, the space bar, the default-button style and the dialog codes.
#include "platform/ui/tests/support/ControlHarness.h"

namespace platform::ui::controls_test {
namespace {

using testing::Click;
using testing::PressKey;
using testing::PumpUntilIdle;

class ButtonTest : public ControlHarness {};

TEST_F(ButtonTest, ClickSendsBnClickedWithIdCodeAndControl) {
  HWND ok = Make(WC_BUTTONA, "OK", BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 75, 23, 1);
  ASSERT_TRUE(Click(ok));
  // Fatal, because the next line indexes the first note. A count of one also shows that taking the
  // focus adds no recorded note to that of the click.
  ASSERT_EQ(Notes().size(), 1u);
  const Notification& n = Notes()[0];
  EXPECT_EQ(n.msg, WM_COMMAND);
  EXPECT_EQ(n.wparam, MAKEWPARAM(1, BN_CLICKED));
  EXPECT_EQ(n.from, ok);
  EXPECT_EQ(GetFocus(), ok);
}

TEST_F(ButtonTest, ReleaseOutsideIsNoClick) {
  HWND b = Make(WC_BUTTONA, "Push", BS_PUSHBUTTON, 10, 10, 75, 23, 2);
  // The point (10, 10) lies within the 75 by 23 button, while (200, 200) used below lies well
  // outside it.
  ASSERT_TRUE(testing::MouseDown(b, POINT{10, 10}));
  EXPECT_TRUE(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
  ASSERT_TRUE(testing::MouseMove(b, POINT{200, 200}));
  // Leaving the button while the mouse is held lifts it visibly, and it still has to follow the
  // mouse out there to notice.
  EXPECT_FALSE(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
  ASSERT_TRUE(testing::MouseUp(b, POINT{200, 200}));
  EXPECT_TRUE(TakeCodes(b).empty());
}

TEST_F(ButtonTest, ClicksStepTheCheckOfEachKind) {
  // `after` holds the check state following the first, second and third click on a button that
  // starts unchecked. The plain kinds leave the state to their parent and stay unchecked. The
  // automatic ones step by themselves: BS_AUTO3STATE goes to checked, indeterminate and back to
  // unchecked, so three clicks close its cycle, while an automatic radio button stays checked.
  struct Case {
    DWORD style;
    UINT after[3];
  } cases[] = {
      {BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
      {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
      {BS_3STATE, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
      {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
      {BS_RADIOBUTTON, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
      {BS_AUTORADIOBUTTON, {BST_CHECKED, BST_CHECKED, BST_CHECKED}},
  };
  int id = 10;
  for (const auto& c : cases) {
    HWND b = Make(WC_BUTTONA, "Box", c.style, 10, 10, 120, 20, id++);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(Click(b));
      EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.after[i]))
          << "style " << c.style << " click " << i + 1;
    }
    // Every click is told, whatever the kind.
    EXPECT_EQ(TakeCodes(b), (std::vector<UINT>{BN_CLICKED, BN_CLICKED, BN_CLICKED}));
    // The next row puts its button in the same place, and a radio button left behind could count
    // as a member of the next one's group.
    DestroyWindow(b);
  }
}

TEST_F(ButtonTest, SetCheckIsSilentAndIndeterminateNeedsThreeStates) {
  HWND box = Make(WC_BUTTONA, "Box", BS_AUTOCHECKBOX, 10, 10, 120, 20, 3);
  HWND tri = Make(WC_BUTTONA, "Tri", BS_AUTO3STATE, 10, 40, 120, 20, 4);
  SendMessageA(box, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(tri, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  EXPECT_EQ(SendMessageA(tri, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_INDETERMINATE));
  // Either ignoring the value or limiting it to BST_CHECKED satisfies the next line; what must not
  // appear in a two-state box is the third state.
  SendMessageA(box, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  // Covers every BM_SETCHECK above: a state set by the program is not reported to the parent,
  // unlike a click.
  EXPECT_TRUE(Notes().empty());
}

TEST_F(ButtonTest, AutoRadioChecksItselfAndUnchecksItsGroupOnly) {
  // A group runs from one WS_GROUP control to the next in creation order, so A, B and C belong
  // together and X starts a group of its own. Creating them in another order would change the
  // groups.
  HWND a = Make(WC_BUTTONA, "A", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 10, 100, 20, 21);
  HWND b = Make(WC_BUTTONA, "B", BS_AUTORADIOBUTTON, 10, 30, 100, 20, 22);
  HWND c = Make(WC_BUTTONA, "C", BS_AUTORADIOBUTTON, 10, 50, 100, 20, 23);
  HWND other = Make(WC_BUTTONA, "X", BS_AUTORADIOBUTTON | WS_GROUP, 10, 80, 100, 20, 24);
  SendMessageA(a, BM_SETCHECK, BST_CHECKED, 0);
  // X starts out checked so that the click on B would show if unchecking ran past the end of the
  // group.
  SendMessageA(other, BM_SETCHECK, BST_CHECKED, 0);
  ASSERT_TRUE(Click(b));
  EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
  EXPECT_EQ(SendMessageA(other, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  // The checked button of the group carries the tab stop.
  EXPECT_TRUE(StyleOf(b) & WS_TABSTOP);
  EXPECT_FALSE(StyleOf(a) & WS_TABSTOP);
  EXPECT_EQ(TakeCodes(b), std::vector<UINT>{BN_CLICKED});
  // A second move, now from B to C, shows that the group follows whichever button was checked last
  // and not just the first one.
  ASSERT_TRUE(Click(c));
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
  EXPECT_EQ(SendMessageA(other, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
}

TEST_F(ButtonTest, SpaceBarPressesTheFocusedButton) {
  HWND push = Make(WC_BUTTONA, "Push", BS_PUSHBUTTON, 10, 10, 75, 23, 41);
  HWND box = Make(WC_BUTTONA, "Box", BS_AUTOCHECKBOX, 10, 40, 120, 20, 42);
  // Key input goes to the window with the focus, so it must be in place before the key is pressed.
  SetFocus(push);
  PumpUntilIdle();
  // Drops whatever creating and focusing the buttons recorded, so that the next check sees the
  // key's click alone.
  Notes().clear();
  PressKey(VK_SPACE);
  EXPECT_EQ(TakeCodes(push), std::vector<UINT>{BN_CLICKED});
  SetFocus(box);
  PumpUntilIdle();
  PressKey(VK_SPACE);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  EXPECT_EQ(TakeCodes(box), std::vector<UINT>{BN_CLICKED});
}

TEST_F(ButtonTest, DialogCodesByKindAndSetStyle) {
  // The dialog manager reads these codes to find the default button and to treat radio buttons as
  // a group. An automatic kind answers like its plain one, a group box answers as static text, and
  // an owner-drawn button claims neither push-button code.
  struct Case {
    DWORD style;
    LRESULT code;
  } cases[] = {
      {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
      {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {BS_CHECKBOX, DLGC_BUTTON},
      {BS_AUTOCHECKBOX, DLGC_BUTTON},
      {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_GROUPBOX, DLGC_STATIC},
      {BS_OWNERDRAW, DLGC_BUTTON},
  };
  for (const auto& c : cases) {
    HWND b = Make(WC_BUTTONA, "B", c.style, 10, 10, 75, 23, 50);
    EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), c.code) << c.style;
    DestroyWindow(b);
  }
  HWND b = Make(WC_BUTTONA, "B", BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 75, 23, 51);
  SendMessageA(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  // BS_TYPEMASK cuts out the bits that hold the button's kind, since the style word also carries
  // window bits such as WS_TABSTOP.
  EXPECT_EQ(StyleOf(b) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_TRUE(StyleOf(b) & WS_TABSTOP);  // the other style bits stay
  EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  // Going back as well as forth matters, because the default mark moves from button to button as
  // the focus changes in a dialog.
  SendMessageA(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
}

TEST_F(ButtonTest, BmClickAndDisabledButtons) {
  HWND b = Make(WC_BUTTONA, "B", BS_AUTOCHECKBOX, 10, 10, 120, 20, 61);
  // BM_CLICK must act like a real click without any mouse input: it steps the check and notifies
  // the parent.
  SendMessageA(b, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  EXPECT_EQ(TakeCodes(b), std::vector<UINT>{BN_CLICKED});
  // Once disabled, the box must ignore both the message and the mouse. It stays at checked, where
  // one more step would have made it unchecked.
  EnableWindow(b, FALSE);
  SendMessageA(b, BM_CLICK, 0, 0);
  // The result is not tested, since what counts is that neither the check nor the parent's notes
  // change.
  Click(b);
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  EXPECT_TRUE(TakeCodes(b).empty());
}

TEST_F(ButtonTest, OwnerDrawnButtonAsksItsParentToDraw) {
  HWND b = Make(WC_BUTTONA, "", BS_OWNERDRAW, 10, 10, 200, 20, 71);
  // The replacement procedure cannot capture anything, so it hands its findings over through
  // statics, cleared below for a repeated run.
  static UINT drawn_id = 0;
  static UINT drawn_type = 0;
  drawn_id = drawn_type = 0;
  auto proc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (msg == WM_DRAWITEM) {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
      drawn_id = dis->CtlID;
      drawn_type = dis->CtlType;
      return TRUE;
    }
    // The remaining messages still go to the harness, which the fixture needs for its parent
    // window to work as usual.
    return HarnessParentProc(hwnd, msg, wparam, lparam);
  };
  // The unary plus turns the lambda into a plain function pointer, which the cast needs. The
  // procedure has to be in place before the button is invalidated, or WM_DRAWITEM would go to the
  // harness.
  SetWindowLongPtrA(parent_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(+proc));
  InvalidateRect(b, nullptr, FALSE);
  PumpUntilIdle();
  EXPECT_EQ(drawn_id, 71u);
  EXPECT_EQ(drawn_type, ODT_BUTTON);
  // Restored before the fixture takes the window down, so that its teardown meets the procedure it
  // started with.
  SetWindowLongPtrA(parent_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&HarnessParentProc));
}

}  // namespace
}  // namespace platform::ui::controls_test
