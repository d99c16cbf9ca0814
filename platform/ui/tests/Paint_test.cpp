// Painting: invalidation and WM_PAINT, its order and its place in the queue,
// BeginPaint's erase and rectangle, and a snapshot of a framed window.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "platform/ui/Gdi.h"
#include "platform/ui/Host.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/UiDriver.h"
#include "platform/ui/tests/support/TestWindows.h"

namespace platform::ui {
namespace {

using testsupport::MakeWindow;
using testsupport::MessageLog;
using testsupport::TestWindow;

// Pumps the calling thread until its queue is empty.
void Drain() {
  // PeekMessageA returns at once when nothing is left, so the loop ends instead of blocking as
  // GetMessageA would. WM_PAINT keeps coming while a window has an update area, so a handler has
  // to validate it or the loop never ends.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

TEST(UiPaint, InvalidationProducesPaintAfterPostedMessagesParentsFirst) {
  MessageLog log;
  TestWindow p{"p", &log, nullptr}, c{"c", &log, nullptr};
  HWND hp = MakeWindow(&p, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
  HWND hc = MakeWindow(&c, WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, hp, 1);
  // Takes the paints caused by creating the windows, so that after Clear the log holds only what
  // the calls below bring about.
  Drain();
  log.Clear();
  // Invalidated before the post, yet WM_USER is expected first: WM_PAINT is only produced once no
  // posted message is left. BeginPaint sends WM_ERASEBKGND, which is why it follows its WM_PAINT
  // in the log.
  InvalidateRect(hp, nullptr, TRUE);
  PostMessageA(hp, WM_USER, 0, 0);
  Drain();
  EXPECT_EQ(log.Only({"WM_USER", "WM_PAINT", "WM_ERASEBKGND"}),
            (std::vector<std::string>{"p:WM_USER", "p:WM_PAINT", "p:WM_ERASEBKGND", "c:WM_PAINT",
                                      "c:WM_ERASEBKGND"}))
      << "the child under the parent's paint is painted again after it";
  log.Clear();
  Drain();
  EXPECT_TRUE(log.Only({"WM_PAINT"}).empty()) << "EndPaint validated";

  // An area of the child only: the parent is not painted.
  RECT r{5, 5, 10, 10};
  // With FALSE no erase is requested, so the list expected below has WM_PAINT without
  // WM_ERASEBKGND.
  InvalidateRect(hc, &r, FALSE);
  RECT update;
  // Only reads the update area; it stays pending for the Drain below.
  EXPECT_TRUE(GetUpdateRect(hc, &update, FALSE));
  EXPECT_EQ(update.left, 5);
  EXPECT_EQ(update.right, 10);
  Drain();
  EXPECT_EQ(log.Only({"WM_PAINT", "WM_ERASEBKGND"}), (std::vector<std::string>{"c:WM_PAINT"}));
  log.Clear();
  // The area is validated again before the queue is read, so no WM_PAINT is ever produced for it.
  InvalidateRect(hc, nullptr, TRUE);
  ValidateRect(hc, nullptr);
  Drain();
  EXPECT_TRUE(log.Only({"WM_PAINT"}).empty());
  DestroyWindow(hp);
}

TEST(UiPaint, BeginPaintGivesTheUpdateRectangleAndUpdateWindowPaintsAtOnce) {
  RECT painted{};
  // Starts as TRUE so that the check below fails unless the handler has run and stored fErase.
  BOOL erase_left = TRUE;
  TestWindow s{"s", nullptr, [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 if (msg != WM_PAINT) return std::nullopt;
                 PAINTSTRUCT ps;
                 EXPECT_NE(BeginPaint(hwnd, &ps), nullptr);
                 painted = ps.rcPaint;
                 erase_left = ps.fErase;
                 EndPaint(hwnd, &ps);
                 return 0;
               }};
  HWND w = MakeWindow(&s, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  // Uses up the update area left from creation; otherwise the rectangle checked below would cover
  // more than a and b.
  UpdateWindow(w);
  RECT a{10, 10, 20, 20};
  RECT b{30, 5, 40, 15};
  InvalidateRect(w, &a, TRUE);
  // FALSE does not withdraw the erase that the first call asked for.
  InvalidateRect(w, &b, FALSE);
  // Sends WM_PAINT straight to the window, so `painted` is filled on return without pumping.
  UpdateWindow(w);
  // rcPaint is the box around both areas: left min(10, 30) = 10, top min(10, 5) = 5, right max(20,
  // 40) = 40, bottom max(20, 15) = 20.
  EXPECT_EQ(painted.left, 10);
  EXPECT_EQ(painted.top, 5);
  EXPECT_EQ(painted.right, 40);
  EXPECT_EQ(painted.bottom, 20);
  EXPECT_FALSE(erase_left) << "the class brush erased the background";
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  DestroyWindow(w);
}

TEST(UiPaint, SnapshotShowsTheFrameCaptionAndAChildsPainting) {
  TestWindow child{"child", nullptr,
                   [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                     if (msg != WM_PAINT) return std::nullopt;
                     PAINTSTRUCT ps;
                     HDC dc = BeginPaint(hwnd, &ps);
                     RECT rc;
                     GetClientRect(hwnd, &rc);
                     HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
                     FillRect(dc, &rc, green);
                     DeleteObject(green);
                     SetBkMode(dc, TRANSPARENT);
                     SetTextColor(dc, RGB(255, 255, 255));
                     TextOutA(dc, 8, 8, "Painted by WM_PAINT", 19);
                     EndPaint(hwnd, &ps);
                     return 0;
                   }};
  TestWindow top{"Vantrel snapshot", nullptr, nullptr};
  HWND w = MakeWindow(&top, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 200);
  HWND c = MakeWindow(&child, WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 20, 200, 80, w, 1);
  ASSERT_TRUE(w && c);
  HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
  ASSERT_NE(icon, nullptr);
  SendMessageA(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  EXPECT_EQ(SendMessageA(w, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(icon));
  ASSERT_TRUE(testing::Snapshot(w, "ui-user-framed-window"));
  std::string path = testing::SnapshotDirectory() + "/ui-user-framed-window.png";
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  // The image covers the whole window with frame and caption, not just the client area.
  EXPECT_EQ(cairo_image_surface_get_width(png), 320);
  EXPECT_EQ(cairo_image_surface_get_height(png), 200);
  auto pixel = [&](int x, int y) {
    cairo_surface_flush(png);
    auto* data = cairo_image_surface_get_data(png);
    int stride = cairo_image_surface_get_stride(png);
    // Cairo keeps a pixel as a native-endian 0xAARRGGBB word, while RGB puts red in the lowest
    // byte, so the channels are taken apart and reassembled: 0xFF00A000 becomes RGB(0, 160, 0).
    uint32_t v = *reinterpret_cast<uint32_t*>(data + y * stride + x * 4);
    return RGB(static_cast<BYTE>((v >> 16) & 0xFF), static_cast<BYTE>((v >> 8) & 0xFF),
               static_cast<BYTE>(v & 0xFF));
  };
  EXPECT_EQ(pixel(150, 6), GetSysColor(COLOR_ACTIVECAPTION)) << "the caption of the active window";
  // The client area starts at (4, 4 + 19) in the image. Client point (5, 60) lies left of the
  // child, which begins at x = 20.
  EXPECT_EQ(pixel(4 + 5, 4 + 19 + 60), GetSysColor(COLOR_WINDOW)) << "the class background";
  // Point (150, 60) of the 200 by 80 child, well below the text drawn at y = 8.
  EXPECT_EQ(pixel(4 + 20 + 150, 4 + 19 + 20 + 60), RGB(0, 160, 0)) << "the child's painting";
  // Column 0 of the child, which WS_BORDER takes from its client area, so the green fill does not
  // reach it.
  EXPECT_EQ(pixel(4 + 20, 4 + 19 + 20 + 40), RGB(0, 0, 0)) << "the child's border";
  cairo_surface_destroy(png);
  ASSERT_TRUE(testing::SnapshotScreen("ui-user-screen"));
  cairo_surface_t* surface = detail::TopLevelSurface(w);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(surface), 320);
  EXPECT_EQ(detail::TopLevelSurface(c), nullptr) << "children paint on their top-level surface";
  DestroyWindow(w);
}

}  // namespace
}  // namespace platform::ui
