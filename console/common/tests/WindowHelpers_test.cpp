// The window helpers on the headless host.
#include <gtest/gtest.h>

#include <cstdlib>

#include "console/common/ConsoleHelpers.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/ScriptedAnswers.h"

namespace {

using namespace platform::ui;

// Sets the headless interface before each test body, so that windows and boxes need no display.
class WindowHelpers : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VANTREL_UI", "headless", 1); }
};

// The class is registered once for the process, because a second registration under the same name
// would fail. The flag turns true only on success, so a failed attempt is repeated at the next
// call. The caller destroys the window.
HWND MakeWindow(int x, int y, int width, int height) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "HelperTestWindow";
    registered = RegisterClassA(&wc) != 0;
  }
  return CreateWindowExA(0, "HelperTestWindow", "t", WS_POPUP, x, y, width, height, nullptr,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

TEST_F(WindowHelpers, CentreWindowCentresOnTheReferenceOrTheDesktop) {
  // The odd sizes show the integer halves: x = 100 + 300 / 2 - 101 / 2 = 200, and y = 200 + 400 /
  // 2 - 51 / 2 = 375.
  HWND window = MakeWindow(5, 5, 101, 51);
  HWND reference = MakeWindow(100, 200, 300, 400);
  ASSERT_EQ(CentreWindow(window, reference, FALSE), 1);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 100 + 150 - 50);
  EXPECT_EQ(rect.top, 200 + 200 - 25);
  EXPECT_EQ(rect.right - rect.left, 101) << "size unchanged";

  // The window now stands where the first call left it; the result depends only on its size and
  // the desktop's rectangle.
  ASSERT_EQ(CentreWindow(window, nullptr, FALSE), 1);
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, desktop.left + (desktop.right - desktop.left) / 2 - 50);
  EXPECT_EQ(rect.top, desktop.top + (desktop.bottom - desktop.top) / 2 - 25);
  DestroyWindow(window);
  DestroyWindow(reference);
}

TEST_F(WindowHelpers, BoxesHaveTheirCaptions) {
  platform::ui::testing::ScriptedAnswers answers;
  // Both clicks are queued before the first box opens, since each box holds this thread until it
  // is answered.
  answers.Click(IDOK).Click(IDOK);
  EXPECT_EQ(ShowErrorBox("bad"), 1);
  EXPECT_EQ(ShowInformationBox("note"), 1);
  ASSERT_TRUE(answers.WaitAllAnswered(5000));
  std::vector<platform::ui::testing::SeenModal> seen = answers.Seen();
  // An assertion and not an expectation, because the lines below index both entries.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, "Error");
  EXPECT_EQ(seen[0].text, "bad");
  EXPECT_EQ(seen[1].caption, "Information");
  EXPECT_EQ(seen[1].text, "note");
}

// At 96 pixels per inch the request of 34 becomes 45 tenths of a pixel, which round to 5 pixels
// and are raised to the minimum of 11. A height of 120 comes to 16 and is left as it is. The width
// of 0 skips the second font creation.
TEST_F(WindowHelpers, ScaledFontsStayReadable) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  struct Case {
    int height;  // tenths of a point
    int style;
    LONG pixels;
  } cases[] = {
      {34, 0, kMinReadableFontPixels},  // the command bar's request
      {120, 0, 16},                     // 12 points at 96 pixels per inch
      {120, 1, 16},
  };
  for (const Case& c : cases) {
    HFONT font = CreateScaledFont(dc, "MS Sans Serif", c.height, 0, c.style, true);
    ASSERT_NE(font, nullptr);
    LOGFONTA log;
    ASSERT_GT(GetObjectA(font, sizeof log, &log), 0);
    // The height is stored negative, as a character height, so the expected pixels are negated.
    EXPECT_EQ(log.lfHeight, -c.pixels) << c.height;
    EXPECT_EQ(log.lfWeight, c.style & 1 ? FW_BOLD : FW_DONTCARE);
    DeleteObject(font);
  }
  DeleteDC(dc);
}

}  // namespace
