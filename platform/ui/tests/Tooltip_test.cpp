// The tooltip: its tools as a table of messages, texts from the program,
// from a string resource and from TTN_NEEDTEXTA, and showing after the hover
// delay with TTN_SHOW/TTN_POP to the tool's window.
#include <cstring>

#include "platform/ui/tests/support/BarHarness.h"

namespace platform::ui::bars_test {
namespace {

class TooltipTest : public BarHarness {
 protected:
  void SetUp() override {
    BarHarness::SetUp();
    tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0,
                           0, 0, parent_, nullptr, nullptr, nullptr);
    ASSERT_NE(tip_, nullptr);
  }
  BOOL Add(UINT_PTR id, RECT rect, LPSTR text, HINSTANCE hinst = nullptr) {
    TOOLINFOA ti{};
    ti.hwnd = parent_;
    ti.uId = id;
    ti.rect = rect;
    ti.hinst = hinst;
    ti.lpszText = text;
    return static_cast<BOOL>(SendMessageA(tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
  }
  std::string TextOf(UINT_PTR id) {
    char buffer[80] = "";
    TOOLINFOA ti{};
    ti.hwnd = parent_;
    ti.uId = id;
    ti.lpszText = buffer;
    SendMessageA(tip_, TTM_GETTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    return buffer;
  }
  // Moves the mouse to `pt` of the parent and tells the tooltip.
  void Hover(POINT pt) {
    ASSERT_TRUE(testing::MouseMove(parent_, pt));
    MSG m{};
    m.hwnd = parent_;
    m.message = WM_MOUSEMOVE;
    m.lParam = MAKELPARAM(pt.x, pt.y);
    SendMessageA(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  HWND tip_ = nullptr;
};

TEST_F(TooltipTest, ToolsAndTheirTexts) {
  ASSERT_TRUE(Add(1, RECT{0, 0, 50, 50}, const_cast<LPSTR>("First tool")));
  ASSERT_TRUE(Add(2, RECT{60, 0, 110, 50}, const_cast<LPSTR>(MAKEINTRESOURCEA(9)),
                  ConsoleArtworkInstance()));
  EXPECT_EQ(SendMessageA(tip_, TTM_GETTOOLCOUNT, 0, 0), 2);
  EXPECT_EQ(TextOf(1), "First tool");
  EXPECT_EQ(TextOf(2), "Search");
  TOOLINFOA ti{};
  ti.hwnd = parent_;
  ti.uId = 1;
  ti.lpszText = const_cast<LPSTR>("Changed");
  SendMessageA(tip_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(TextOf(1), "Changed");
  SendMessageA(tip_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(SendMessageA(tip_, TTM_GETTOOLCOUNT, 0, 0), 1);
  ti.uId = 7;
  EXPECT_FALSE(SendMessageA(tip_, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&ti)));
  SendMessageA(tip_, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELONG(250, 0));
  EXPECT_EQ(SendMessageA(tip_, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 250);
  EXPECT_EQ(SendMessageA(tip_, TTM_GETTIPBKCOLOR, 0, 0),
            static_cast<LRESULT>(GetSysColor(COLOR_INFOBK)));
}

TEST_F(TooltipTest, ShowsAfterTheDelayAndAsksTheToolsWindow) {
  LPSTR callback = reinterpret_cast<LPSTR>(static_cast<intptr_t>(-1));
  ASSERT_TRUE(Add(5, RECT{100, 100, 200, 150}, callback));
  SendMessageA(tip_, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELONG(50, 0));
  NotifyAnswer() = [](NMHDR* h) -> LRESULT {
    if (h->code == TTN_NEEDTEXTA) strcpy(reinterpret_cast<NMTTDISPINFOA*>(h)->szText, "Asked");
    return 0;
  };
  Hover(POINT{150, 120});
  EXPECT_FALSE(IsWindowVisible(tip_));  // not before the delay
  ASSERT_TRUE(testing::PumpUntil([&] { return IsWindowVisible(tip_) != FALSE; }));
  char text[32] = "";
  GetWindowTextA(tip_, text, sizeof text);
  EXPECT_STREQ(text, "Asked");
  // Below the mouse, on top of the others, without taking the activation.
  RECT r;
  GetWindowRect(tip_, &r);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_GT(r.top, cursor.y);
  EXPECT_NE(GetActiveWindow(), tip_);
  // Off the tool: gone.
  Hover(POINT{300, 250});
  EXPECT_FALSE(IsWindowVisible(tip_));
  EXPECT_EQ(TakeCodes(tip_, WM_NOTIFY), (std::vector<UINT>{TTN_NEEDTEXTA, TTN_SHOW, TTN_POP}));
  // Not active: nothing shows.
  SendMessageA(tip_, TTM_ACTIVATE, FALSE, 0);
  Hover(POINT{150, 120});
  testing::PumpUntilIdle();
  EXPECT_FALSE(IsWindowVisible(tip_));
}

}  // namespace
}  // namespace platform::ui::bars_test
