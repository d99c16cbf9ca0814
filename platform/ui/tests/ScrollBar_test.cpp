// Scroll bars: the SCROLLBAR control's messages and clicks, and the bars of
// WS_VSCROLL windows through SetScrollInfo and its family.
#include "platform/ui/tests/support/ControlHarness.h"

namespace platform::ui::controls_test {
namespace {

using testing::PumpUntilIdle;

// Tests scroll bars in both forms: as controls of their own, addressed with SB_CTL, and as part of
// a window's frame, addressed with SB_VERT. Positions and ranges are set and read back through the
// scroll functions, and simulated mouse input must produce the right scroll messages. Those
// messages collect in the shared list behind Notes(), which has to be emptied between checks so
// that each sees only its own.
class ScrollBarTest : public ControlHarness {
 protected:
  // Returns the matching codes in order of arrival but clears the whole list, other windows' notes
  // included. Anything else needed from the notes must be read before this call.
  std::vector<UINT> TakeScrolls(UINT msg, HWND from) {
    std::vector<UINT> codes;
    for (const auto& n : Notes()) {
      if (n.msg == msg && n.from == from) codes.push_back(n.code);
    }
    Notes().clear();
    return codes;
  }
};

TEST_F(ScrollBarTest, ControlInfoIsClampedByThePage) {
  HWND bar = Make(WC_SCROLLBARA, "", SBS_VERT, 10, 10, 17, 200, 501);
  SCROLLINFO set;
  set.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  set.nMin = 0;
  set.nMax = 99;
  set.nPage = 10;
  set.nPos = 95;
  // The highest position is 99 - 10 + 1 = 90, so 95 is lowered, and the call returns the position
  // now in force.
  EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &set, TRUE), 90);
  SCROLLINFO got;
  got.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &got));
  EXPECT_EQ(got.nMin, 0);
  EXPECT_EQ(got.nMax, 99);
  EXPECT_EQ(got.nPage, 10u);
  EXPECT_EQ(got.nPos, 90);
  // Unlike SetScrollInfo, this returns the position from before the call.
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 20, TRUE), 90);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 20);
  EXPECT_EQ(SendMessageA(bar, SBM_GETPOS, 0, 0), 20);
  ASSERT_TRUE(SetScrollRange(bar, SB_CTL, 10, 50, TRUE));
  int lo = 0, hi = 0;
  ASSERT_TRUE(GetScrollRange(bar, SB_CTL, &lo, &hi));
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 50);
  // The page of 10 still applies, so the new range allows 10 to 41 and position 20 is left alone.
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 20);
}

TEST_F(ScrollBarTest, ClicksOnArrowsAndTrackSendScrollRequests) {
  HWND bar = Make(WC_SCROLLBARA, "", SBS_VERT, 10, 10, 17, 200, 502);
  SCROLLINFO set;
  set.fMask = SIF_ALL;
  set.nMax = 99;
  set.nPage = 10;
  set.nPos = 0;
  SetScrollInfo(bar, SB_CTL, &set, TRUE);
  ASSERT_TRUE(testing::Click(bar, POINT{8, 195}));  // the down arrow
  EXPECT_EQ(TakeScrolls(WM_VSCROLL, bar), (std::vector<UINT>{SB_LINEDOWN, SB_ENDSCROLL}));
  ASSERT_TRUE(testing::Click(bar, POINT{8, 150}));  // the track below the thumb
  EXPECT_EQ(TakeScrolls(WM_VSCROLL, bar), (std::vector<UINT>{SB_PAGEDOWN, SB_ENDSCROLL}));
  ASSERT_TRUE(testing::Click(bar, POINT{8, 5}));
  EXPECT_EQ(TakeScrolls(WM_VSCROLL, bar), (std::vector<UINT>{SB_LINEUP, SB_ENDSCROLL}));
  // Dragging the thumb tracks, then sets the position.
  ASSERT_TRUE(testing::MouseDown(bar, POINT{8, 22}));
  ASSERT_TRUE(testing::MouseMove(bar, POINT{8, 100}));
  ASSERT_TRUE(testing::MouseUp(bar, POINT{8, 100}));
  // Read before TakeScrolls empties the notes; the dragged position is in the high word of wParam.
  int thumb_position = -1;
  for (const auto& n : Notes()) {
    if (n.code == SB_THUMBPOSITION) thumb_position = HIWORD(n.wparam);
  }
  std::vector<UINT> codes = TakeScrolls(WM_VSCROLL, bar);
  // A drag gives at least one SB_THUMBTRACK and then the two closing codes. Stopping here on fewer
  // also protects the size() - 2 index below.
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes.front(), SB_THUMBTRACK);
  EXPECT_EQ(codes[codes.size() - 2], SB_THUMBPOSITION);
  EXPECT_EQ(codes.back(), SB_ENDSCROLL);
  EXPECT_GT(thumb_position, 30);
  // The bar leaves its position to the program.
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);

  HWND horz = Make(WC_SCROLLBARA, "", SBS_HORZ, 40, 10, 200, 17, 503);
  SetScrollInfo(horz, SB_CTL, &set, TRUE);
  ASSERT_TRUE(testing::Click(horz, POINT{195, 8}));
  EXPECT_EQ(TakeScrolls(WM_HSCROLL, horz), (std::vector<UINT>{SB_LINERIGHT, SB_ENDSCROLL}));
}

// Window procedure of the pane below. A bar in the frame has no window of its own, so the pane
// itself is recorded as the sender. Other messages must reach DefWindowProcA, which does the work
// of the frame and its bar.
LRESULT RecordScrolls(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_VSCROLL) {
    Notes().push_back({msg, 0, LOWORD(wparam), wparam, hwnd});
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(ScrollBarTest, WindowBarsShowHideAndScroll) {
  WNDCLASSA wc;
  wc.lpfnWndProc = RecordScrolls;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = "VantrelScrollingPane";
  // Static, so the class is registered only once in the process; registering the same name again
  // would fail.
  static bool registered = RegisterClassA(&wc) != 0;
  ASSERT_TRUE(registered);
  HWND pane = Make("VantrelScrollingPane", "", WS_VSCROLL, 10, 10, 200, 150, 504);
  RECT before;
  GetClientRect(pane, &before);
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = 9;
  info.nPage = 20;  // everything fits: the bar goes
  // The range 0 to 9 holds ten units and the page shows 20, so there is nothing to scroll. The
  // client area then grows by the width of the bar.
  SetScrollInfo(pane, SB_VERT, &info, TRUE);
  EXPECT_FALSE(StyleOf(pane) & WS_VSCROLL);
  RECT wide;
  GetClientRect(pane, &wide);
  EXPECT_EQ(wide.right, before.right + GetSystemMetrics(SM_CXVSCROLL));
  info.nMax = 99;
  info.nPos = 50;
  // The page is still 20, so positions up to 99 - 20 + 1 = 80 are allowed and 50 is kept.
  EXPECT_EQ(SetScrollInfo(pane, SB_VERT, &info, TRUE), 50);
  EXPECT_TRUE(StyleOf(pane) & WS_VSCROLL);
  EXPECT_EQ(GetScrollPos(pane, SB_VERT), 50);
  info.nMax = 9;
  info.fMask |= SIF_DISABLENOSCROLL;  // kept, disabled
  SetScrollInfo(pane, SB_VERT, &info, TRUE);
  EXPECT_TRUE(StyleOf(pane) & WS_VSCROLL);
  info.fMask = SIF_RANGE | SIF_PAGE;
  info.nMax = 99;
  info.nPage = 10;
  // With a range of 100 units and a page of 10 the bar has something to scroll again, which the
  // arrow click below relies on.
  SetScrollInfo(pane, SB_VERT, &info, TRUE);
  PumpUntilIdle();
  Notes().clear();
  // A click on the bar's lower arrow, in the window's frame.
  RECT wr;
  GetWindowRect(pane, &wr);
  RECT cr;
  GetClientRect(pane, &cr);
  // Measured from the window's top left corner, not the client area's, because the bar lies
  // outside the client area.
  POINT arrow = {(wr.right - wr.left) - 4, (wr.bottom - wr.top) - 6};
  ASSERT_TRUE(testing::ClickWindowPoint(pane, arrow));
  std::vector<UINT> codes;
  for (const auto& n : Notes()) codes.push_back(n.code);
  EXPECT_EQ(codes, (std::vector<UINT>{SB_LINEDOWN, SB_ENDSCROLL}));
  EXPECT_FALSE(GetScrollInfo(parent_, SB_HORZ, &info));  // no such bar
}

}  // namespace
}  // namespace platform::ui::controls_test
