// The status bar: its parts and texts as a table of messages, its place
// along the parent's bottom edge, and its look in a console-like frame
// (Toolbar_test.cpp takes the frame's snapshot).
#include "platform/ui/tests/support/BarHarness.h"

namespace platform::ui::bars_test {
namespace {

class StatusBarTest : public BarHarness {};

TEST_F(StatusBarTest, MessagesTable) {
  HWND bar = Make(STATUSCLASSNAMEA, "", 0x0010, 0, 0, 0, 0, 501);
  // The numbers are the right edges of the parts, and -1 stands for the right end of the bar.
  int edges[] = {300, 500, -1};
  // One slot more than there are parts: SB_GETPARTS is asked for up to 4 and has to answer 3.
  int got[4] = {0, 0, 0, 0};
  // Really holds one edge more than the limit, so the refused message still points at enough
  // memory for its count.
  int too_many[kStatusBarMaxParts + 1] = {};
  char text[64] = "";
  const auto str = [](const char* t) { return reinterpret_cast<LPARAM>(t); };
  // The rows run in order on one bar and build on each other, so moving or removing one changes
  // the later answers. Text answers pack the length in the low word and the drawing type in the
  // high word: "Connected to alpha" gives 18 with type 0, and "Total User Accounts: 3" gives 22
  // with SBT_POPOUT. An owner-drawn part returns its stored value in place of that.
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT want;
  } cases[] = {
      {"no parts", SB_SETPARTS, 0, reinterpret_cast<LPARAM>(edges), FALSE},
      {"too many parts", SB_SETPARTS, kStatusBarMaxParts + 1, reinterpret_cast<LPARAM>(too_many),
       FALSE},
      {"three parts", SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges), TRUE},
      {"read back", SB_GETPARTS, 4, reinterpret_cast<LPARAM>(got), 3},
      {"sunken text", SB_SETTEXTA, 0, str("Connected to alpha"), TRUE},
      {"its answer", SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text), MAKELONG(18, 0)},
      {"popout", SB_SETTEXTA, 1 | SBT_POPOUT, str("Total User Accounts: 3"), TRUE},
      {"popout's answer", SB_GETTEXTLENGTHA, 1, 0, MAKELONG(22, SBT_POPOUT)},
      {"flat", SB_SETTEXTA, 2 | SBT_NOBORDERS, str(""), TRUE},
      {"flat's answer", SB_GETTEXTA, 2, reinterpret_cast<LPARAM>(text), MAKELONG(0, SBT_NOBORDERS)},
      {"owner-drawn", SB_SETTEXTA, 2 | SBT_OWNERDRAW, 0x1234, TRUE},
      {"gives back its data", SB_GETTEXTA, 2, reinterpret_cast<LPARAM>(text), 0x1234},
      {"flat again", SB_SETTEXTA, 2 | SBT_NOBORDERS, str(""), TRUE},
      {"a part past the end", SB_SETTEXTA, 3, str("lost"), FALSE},
      {"its text", SB_GETTEXTA, 3, reinterpret_cast<LPARAM>(text), 0},
      {"not simple", SB_ISSIMPLE, 0, 0, FALSE},
      {"simple text", SB_SETTEXTA, SB_SIMPLEID, str("Loading..."), TRUE},
      {"simple on", SB_SIMPLE, TRUE, 0, 0},
      {"simple", SB_ISSIMPLE, 0, 0, TRUE},
      {"simple off", SB_SIMPLE, FALSE, 0, 0},
      {"parts are kept", SB_GETTEXTLENGTHA, 0, 0, MAKELONG(18, 0)},
      {"fewer parts", SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges), TRUE},
      {"the kept part", SB_GETTEXTLENGTHA, 1, 0, MAKELONG(22, SBT_POPOUT)},
      {"the dropped part", SB_SETTEXTA, 2, str("lost"), FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageA(bar, c.msg, c.wparam, c.lparam), c.want) << c.what;
  }
  EXPECT_EQ(got[0], 300);
  EXPECT_EQ(got[1], 500);
  // The open end is read back as -1 and not as the position it works out to.
  EXPECT_EQ(got[2], -1);
  EXPECT_TRUE(BarNotes().empty());
}

TEST_F(StatusBarTest, PartRectanglesReachTheRightEnd) {
  HWND bar = Make(STATUSCLASSNAMEA, "", SBARS_SIZEGRIP, 0, 0, 0, 0, 502);
  int edges[] = {120, -1};
  ASSERT_TRUE(SendMessageA(bar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges)));
  RECT client, first, last;
  // The bar was made with no size at all; its client width comes from laying itself out along the
  // parent.
  GetClientRect(bar, &client);
  ASSERT_TRUE(SendMessageA(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&first)));
  ASSERT_TRUE(SendMessageA(bar, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&last)));
  // There is no third part, so the call fails. It is handed last again, and the checks below
  // depend on the refused call leaving that rectangle as it was.
  EXPECT_FALSE(SendMessageA(bar, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&last)));
  EXPECT_EQ(first.left, 0);
  EXPECT_EQ(first.right, 120);
  // A gap separates neighbouring parts, so the second starts to the right of 120.
  EXPECT_GT(last.left, first.right);
  EXPECT_LT(last.right, client.right);  // the size grip keeps the corner
  EXPECT_GT(last.right, client.right - 20);
}

TEST_F(StatusBarTest, FollowsTheParentsBottomEdge) {
  HWND bar = Make(STATUSCLASSNAMEA, "", 0, 0, 0, 0, 0, 503);
  // The counterpart with CCS_NOPARENTALIGN, which must stay where the program puts it.
  HWND placed = Make(STATUSCLASSNAMEA, "", CCS_NOPARENTALIGN, 0, 0, 0, 0, 504);
  RECT client;
  GetClientRect(parent_, &client);
  RECT r = WindowRectIn(bar);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, client.right);
  EXPECT_EQ(r.bottom, client.bottom);
  // Kept for the second half of the test: the bar's height must be the same after the parent has
  // grown and after the move.
  int height = r.bottom - r.top;
  EXPECT_GE(height, 20);

  // The parent grows; its WM_SIZE handler forwards the size, and a program
  // that moves the bar elsewhere still finds it at the bottom.
  SetWindowPos(parent_, nullptr, 0, 0, 640, 460, SWP_NOMOVE | SWP_NOZORDER);
  // Width and height are sent as 0, so the bar has to take its new place from the parent and not
  // from the message.
  SendMessageA(bar, WM_SIZE, 0, 0);
  MoveWindow(placed, 0, 10, 200, 30, TRUE);
  // Asks for a place and a height that must both be overridden; the top checked below is the
  // parent's bottom less the old height.
  MoveWindow(bar, 5, 5, 100, 100, TRUE);
  // Read again because the parent has grown; the old rectangle would give the wrong edge.
  GetClientRect(parent_, &client);
  r = WindowRectIn(bar);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, client.right);
  EXPECT_EQ(r.top, client.bottom - height);
  r = WindowRectIn(placed);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 200);
}

}  // namespace
}  // namespace platform::ui::bars_test
