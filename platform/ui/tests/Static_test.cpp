// Static controls: their dialog code, images (STM_ messages and the sizes
// they give), etched lines, SS_NOTIFY clicks and the text they keep.
#include "platform/ui/tests/support/ControlHarness.h"

namespace platform::ui::controls_test {
namespace {

class StaticTest : public ControlHarness {};

TEST_F(StaticTest, TextAndDialogCode) {
  HWND label = Make(WC_STATICA, "&Server Name:", SS_LEFT, 10, 10, 120, 16, 401);
  EXPECT_EQ(SendMessageA(label, WM_GETDLGCODE, 0, 0), static_cast<LRESULT>(DLGC_STATIC));
  // The ampersand stays in the stored text; reading it back gives exactly what was set.
  EXPECT_EQ(TextOf(label), "&Server Name:");
  SetWindowTextA(label, "Connecting...");
  EXPECT_EQ(TextOf(label), "Connecting...");
  // Changing the text from the program sends the parent no notification.
  EXPECT_TRUE(Notes().empty());
}

TEST_F(StaticTest, IconsAndBitmapsAndTheirSizes) {
  // Made 5 by 5 on purpose, so that taking on the icon's size is visible in the client rectangle.
  HWND icon = Make(WC_STATICA, "", SS_ICON, 10, 10, 5, 5, 402);
  HICON info = LoadIconA(nullptr, IDI_INFORMATION);
  HICON warning = LoadIconA(nullptr, IDI_WARNING);
  ASSERT_NE(info, nullptr);
  // The answer is the image that was there before: none at first, then the information icon when
  // the warning icon replaces it.
  EXPECT_EQ(SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(info), 0), 0);
  EXPECT_EQ(SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(warning), 0),
            reinterpret_cast<LRESULT>(info));
  EXPECT_EQ(SendMessageA(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(warning));
  // STM_GETIMAGE with IMAGE_ICON reads the same image that STM_SETICON stored.
  EXPECT_EQ(SendMessageA(icon, STM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(warning));
  RECT r;
  GetClientRect(icon, &r);
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXICON));  // an icon static takes the icon's size
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYICON));

  HWND picture = Make(WC_STATICA, "", SS_BITMAP, 60, 10, 5, 5, 403);
  HDC dc = GetDC(parent_);
  // The device context is needed only to choose the bitmap's format and can be released straight
  // away. The bitmap belongs to the test, which deletes it at the end.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 40, 24);
  ReleaseDC(parent_, dc);
  EXPECT_EQ(SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
  EXPECT_EQ(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0),
            reinterpret_cast<LRESULT>(bitmap));
  GetClientRect(picture, &r);
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 24);
  // A centred image keeps the control's size.
  HWND centred = Make(WC_STATICA, "", SS_BITMAP | SS_CENTERIMAGE, 120, 10, 93, 60, 404);
  // The same bitmap is shown by two controls at once. With SS_CENTERIMAGE the width stays 93 and
  // does not shrink to 40.
  SendMessageA(centred, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  GetClientRect(centred, &r);
  EXPECT_EQ(r.right, 93);
  // Both controls let go of the bitmap before it is deleted, so neither is left with a handle to a
  // deleted object.
  SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, 0);
  SendMessageA(centred, STM_SETIMAGE, IMAGE_BITMAP, 0);
  DeleteObject(bitmap);
}

TEST_F(StaticTest, EtchedLinesAreTwoPixelsThick) {
  // Both lines are made 1 pixel thick. The style raises only the thin side to 2 and leaves the
  // lengths of 300 and 80 alone.
  HWND horz = Make(WC_STATICA, "", SS_ETCHEDHORZ, 10, 100, 300, 1, 405);
  HWND vert = Make(WC_STATICA, "", SS_ETCHEDVERT, 10, 120, 1, 80, 406);
  RECT r;
  GetClientRect(horz, &r);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 2);
  GetClientRect(vert, &r);
  EXPECT_EQ(r.right, 2);
  EXPECT_EQ(r.bottom, 80);
}

TEST_F(StaticTest, NotifyStyleReportsClicks) {
  HWND plain = Make(WC_STATICA, "Plain", SS_LEFT, 10, 10, 100, 20, 407);
  HWND notify = Make(WC_STATICA, "Notify", SS_LEFT | SS_NOTIFY, 10, 40, 100, 20, 408);
  // Without SS_NOTIFY the control answers the hit test as transparent, so the mouse goes through
  // to what lies behind it and no click is reported.
  EXPECT_EQ(SendMessageA(plain, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  ASSERT_TRUE(testing::Click(notify));
  EXPECT_EQ(TakeCodes(notify), std::vector<UINT>{STN_CLICKED});
  ASSERT_TRUE(testing::Click(plain));
  EXPECT_TRUE(TakeCodes(plain).empty());
}

TEST_F(StaticTest, EachControlAsksItsParentForColoursAndUsesTheBrush) {
  // The message depends on the style as well as the class. A check box and a group box ask as
  // statics while a push button asks as a button, and an edit control asks as a static once it is
  // read-only or disabled.
  struct Case {
    const char* class_name;
    DWORD style;
    UINT asked;
  } cases[] = {
      {WC_STATICA, SS_LEFT, WM_CTLCOLORSTATIC},
      {WC_BUTTONA, BS_PUSHBUTTON, WM_CTLCOLORBTN},
      {WC_BUTTONA, BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC},
      {WC_BUTTONA, BS_GROUPBOX, WM_CTLCOLORSTATIC},
      {WC_EDITA, ES_AUTOHSCROLL, WM_CTLCOLOREDIT},
      {WC_EDITA, ES_AUTOHSCROLL | ES_READONLY, WM_CTLCOLORSTATIC},
      {WC_EDITA, ES_AUTOHSCROLL | WS_DISABLED, WM_CTLCOLORSTATIC},
      {WC_LISTBOXA, 0, WM_CTLCOLORLISTBOX},
      {WC_SCROLLBARA, SBS_HORZ, WM_CTLCOLORSCROLLBAR},
  };
  for (const auto& c : cases) {
    // Cleared before the control is made, since it may ask as soon as it is shown. Pumping
    // afterwards lets the painting happen that does the asking.
    ColorAsks().clear();
    HWND control = Make(c.class_name, "Text", c.style, 10, 10, 120, 40, 410);
    testing::PumpUntilIdle();
    bool asked = false;
    for (const auto& ask : ColorAsks()) {
      // Other windows may ask in the meantime, so only this control's requests are compared.
      if (ask.second == control) {
        EXPECT_EQ(ask.first, c.asked) << c.class_name << " " << c.style;
        asked = true;
      }
    }
    // Without this check a control that never asked would pass, because the loop would have
    // compared nothing.
    EXPECT_TRUE(asked) << c.class_name << " " << c.style;
    // Every row uses the same place, so the control has to go before the next one is made there.
    DestroyWindow(control);
  }
  // The brush the parent gives fills the control.
  ParentBrush() = CreateSolidBrush(RGB(0, 128, 128));
  // Made after the brush is set and with no text, so that the pixel at (5, 5) shows the background
  // alone.
  HWND label = Make(WC_STATICA, "", SS_LEFT, 10, 60, 60, 20, 411);
  testing::PumpUntilIdle();
  HDC dc = GetDC(label);
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 128, 128));
  ReleaseDC(label, dc);
  // The label goes first, then the brush it was painted with, and the harness's brush is reset to
  // null so that no later painting picks up a deleted one.
  DestroyWindow(label);
  DeleteObject(ParentBrush());
  ParentBrush() = nullptr;
}

}  // namespace
}  // namespace platform::ui::controls_test
