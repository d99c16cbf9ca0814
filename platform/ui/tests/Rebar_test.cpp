// The rebar: bands with grippers and their children as a table of messages,
// rows and RBN_HEIGHTCHANGE inside the call, and the children's
// notifications still reaching the window that made them.
#include "platform/ui/tests/support/BarHarness.h"

namespace platform::ui::bars_test {
namespace {

class RebarTest : public BarHarness {
 protected:
  HWND MakeRebar(DWORD extra = 0) {
    HWND rebar = Make(REBARCLASSNAMEA, "",
                      WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_BANDBORDERS | RBS_VARHEIGHT |
                          CCS_NODIVIDER | CCS_NOPARENTALIGN | extra,
                      0, 0, 480, 10, 700);
    BarNotes().clear();
    return rebar;
  }
  // A child of the harness's parent, of a given height, to put in a band.
  HWND MakeChild(int height, int id) {
    return Make(WC_BUTTONA, "child", BS_PUSHBUTTON, 0, 0, 120, height, id);
  }
  static BOOL Insert(HWND rebar, int index, HWND child, UINT style, UINT min_w, UINT min_h,
                     UINT width) {
    REBARBANDINFOA band{};
    band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_ID;
    band.fStyle = style;
    band.hwndChild = child;
    band.cxMinChild = min_w;
    band.cyMinChild = min_h;
    band.cx = width;
    band.wID = static_cast<UINT>(GetDlgCtrlID(child));
    return static_cast<BOOL>(SendMessageA(rebar, RB_INSERTBANDA, static_cast<WPARAM>(index),
                                          reinterpret_cast<LPARAM>(&band)));
  }
};

TEST_F(RebarTest, BandsRowsAndHeights) {
  HWND rebar = MakeRebar();
  HWND a = MakeChild(40, 801);
  HWND b = MakeChild(24, 802);
  REBARINFO info{};
  EXPECT_TRUE(SendMessageA(rebar, RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(SendMessageA(rebar, RB_SETBKCOLOR, 0, GetSysColor(COLOR_BTNFACE)),
            static_cast<LRESULT>(GetSysColor(COLOR_3DFACE)));

  // The first band: the bar takes its height, says so inside the call, and
  // the child moves into the band, after the gripper.
  ASSERT_TRUE(Insert(rebar, 0, a, RBBS_GRIPPERALWAYS, 100, 40, 100));
  EXPECT_EQ(TakeCodes(rebar, WM_NOTIFY), (std::vector<UINT>{RBN_HEIGHTCHANGE}));
  EXPECT_EQ(GetParent(a), rebar);
  int first_height = static_cast<int>(SendMessageA(rebar, RB_GETBARHEIGHT, 0, 0));
  EXPECT_GE(first_height, 40);
  RECT wr;
  GetWindowRect(rebar, &wr);
  EXPECT_EQ(wr.bottom - wr.top, first_height);
  RECT child = WindowRectIn(a);
  EXPECT_GT(child.left, 5);
  EXPECT_EQ(child.bottom - child.top, 40);

  // A second band that fits goes beside the first, in the same row; the
  // height stays and nothing is told.
  ASSERT_TRUE(Insert(rebar, -1, b, 0, 80, 24, 150));
  EXPECT_TRUE(TakeCodes(rebar, WM_NOTIFY).empty());
  EXPECT_EQ(SendMessageA(rebar, RB_GETROWCOUNT, 0, 0), 1);
  RECT r0, r1;
  ASSERT_TRUE(SendMessageA(rebar, RB_GETRECT, 0, reinterpret_cast<LPARAM>(&r0)));
  ASSERT_TRUE(SendMessageA(rebar, RB_GETRECT, 1, reinterpret_cast<LPARAM>(&r1)));
  EXPECT_GE(r1.left, r0.right);
  EXPECT_EQ(r1.right, 480);  // the last band takes the rest of the row

  // A break puts it on a row of its own: the bar grows and says so.
  REBARBANDINFOA change{};
  change.fMask = RBBIM_STYLE;
  change.fStyle = RBBS_BREAK;
  ASSERT_TRUE(SendMessageA(rebar, RB_SETBANDINFOA, 1, reinterpret_cast<LPARAM>(&change)));
  EXPECT_EQ(TakeCodes(rebar, WM_NOTIFY), (std::vector<UINT>{RBN_HEIGHTCHANGE}));
  EXPECT_EQ(SendMessageA(rebar, RB_GETROWCOUNT, 0, 0), 2);
  EXPECT_GT(SendMessageA(rebar, RB_GETBARHEIGHT, 0, 0), first_height + 24);
  EXPECT_GE(SendMessageA(rebar, RB_GETROWHEIGHT, 1, 0), 24);

  struct Case {
    const char* what;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT want;
  } cases[] = {
      {"two bands", RB_GETBANDCOUNT, 0, 0, 2},
      {"by id", RB_IDTOINDEX, 802, 0, 1},
      {"no such id", RB_IDTOINDEX, 999, 0, -1},
      {"no such band", RB_SETBANDINFOA, 5, reinterpret_cast<LPARAM>(&change), FALSE},
      {"hide the second", RB_SHOWBAND, 1, FALSE, TRUE},
      {"one row left", RB_GETROWCOUNT, 0, 0, 1},
      {"delete it", RB_DELETEBAND, 1, 0, TRUE},
      {"one band", RB_GETBANDCOUNT, 0, 0, 1},
      {"delete a missing band", RB_DELETEBAND, 3, 0, FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageA(rebar, c.msg, c.wparam, c.lparam), c.want) << c.what;
  }
  EXPECT_EQ(SendMessageA(rebar, RB_GETBARHEIGHT, 0, 0), first_height);

  // Reading a band back.
  REBARBANDINFOA read{};
  read.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE;
  ASSERT_TRUE(SendMessageA(rebar, RB_GETBANDINFOA, 0, reinterpret_cast<LPARAM>(&read)));
  EXPECT_EQ(read.fStyle, RBBS_GRIPPERALWAYS);
  EXPECT_EQ(read.hwndChild, a);
  EXPECT_EQ(read.cyMinChild, 40u);
}

TEST_F(RebarTest, ChildrensWordsReachTheRebarsParent) {
  HWND rebar = MakeRebar();
  HWND button = MakeChild(30, 803);
  ASSERT_TRUE(Insert(rebar, 0, button, RBBS_GRIPPERALWAYS, 100, 30, 100));
  BarNotes().clear();
  ASSERT_TRUE(testing::Click(button));
  ASSERT_EQ(BarNotes().size(), 1u);
  EXPECT_EQ(BarNotes()[0].msg, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(BarNotes()[0].id, 803u);
  EXPECT_EQ(BarNotes()[0].from, button);
}

TEST_F(RebarTest, WithoutNoParentAlignItSpansTheParentsTop) {
  HWND rebar = Make(REBARCLASSNAMEA, "", 0, 30, 50, 100, 10, 701);
  HWND child = MakeChild(28, 804);
  ASSERT_TRUE(Insert(rebar, 0, child, 0, 60, 28, 60));
  RECT client;
  GetClientRect(parent_, &client);
  RECT r = WindowRectIn(rebar);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, client.right);
  // The band was laid out on that width: it reaches the right end.
  RECT band;
  ASSERT_TRUE(SendMessageA(rebar, RB_GETRECT, 0, reinterpret_cast<LPARAM>(&band)));
  RECT inside;
  GetClientRect(rebar, &inside);
  EXPECT_EQ(band.right, inside.right);
}

}  // namespace
}  // namespace platform::ui::bars_test
