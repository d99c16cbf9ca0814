// Device contexts over surfaces: origin, clip, saved states, mapping.
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Gdi.h"

namespace platform::ui {
namespace {

// A white 64 x 48 surface and readers of its pixels.
class SurfaceDcTest : public ::testing::Test {
 protected:
  // Everything starts white, so any other colour found later was drawn by the test. The cairo
  // context is destroyed here; the surface lives on until TearDown, and tests delete their device
  // context before that.
  void SetUp() override {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 48);
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  void TearDown() override { cairo_surface_destroy(surface_); }

  COLORREF At(int x, int y) {
    // Drawing may still be pending in cairo, so it is flushed before the memory is read.
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    // Rows are stride bytes apart, which need not equal the width times 4. An ARGB32 pixel is a
    // native 32-bit value with red in bits 16 to 23, whereas a COLORREF has red in its lowest
    // byte, so the channels are taken apart and put together again: 0xFFFF0000 becomes RGB(255, 0,
    // 0).
    uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }

  cairo_surface_t* surface_ = nullptr;
};

TEST_F(SurfaceDcTest, OriginAndClipPlaceWhatIsDrawn) {
  // The origin and the clip are both in surface pixels. The 100 x 100 fill would start at (10, 5)
  // and run far past the edges, but the clip keeps it to x 10..29 and y 5..24, as its right and
  // bottom edges are outside.
  HDC dc = detail::CreateSurfaceDC(surface_, POINT{10, 5}, RECT{10, 5, 30, 25});
  ASSERT_NE(dc, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{0, 0, 100, 100};
  EXPECT_NE(FillRect(dc, &r, red), 0);
  EXPECT_EQ(At(10, 5), RGB(255, 0, 0));   // logical (0,0)
  EXPECT_EQ(At(29, 24), RGB(255, 0, 0));  // last pixel inside the clip
  EXPECT_EQ(At(30, 24), RGB(255, 255, 255));
  EXPECT_EQ(At(9, 5), RGB(255, 255, 255));
  EXPECT_EQ(At(10, 25), RGB(255, 255, 255));
  detail::DeleteSurfaceDC(dc);
  DeleteObject(red);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 0);  // stale
}


TEST_F(SurfaceDcTest, RestoreDcBringsBackObjectsColoursOriginsAndClip) {
  HDC dc = detail::CreateSurfaceDC(surface_, POINT{0, 0}, RECT{0, 0, 64, 48});
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  // SaveDC returns the depth of the saved state, which RestoreDC accepts later as an absolute
  // level.
  int level = SaveDC(dc);
  EXPECT_EQ(level, 1);
  SelectObject(dc, red);
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkMode(dc, TRANSPARENT);
  SetViewportOrgEx(dc, 5, 5, nullptr);
  IntersectClipRect(dc, 0, 0, 1, 1);
  EXPECT_EQ(SaveDC(dc), 2);
  SetTextColor(dc, RGB(4, 5, 6));
  // A negative number counts back from the newest state: -1 undoes only the second save, so the
  // colour set between the two saves returns. Restoring to level 1 below brings back the defaults.
  ASSERT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  ASSERT_TRUE(RestoreDC(dc, level));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  POINT org;
  GetViewportOrgEx(dc, &org);
  EXPECT_EQ(org.x, 0);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 64);
  EXPECT_FALSE(RestoreDC(dc, 1));  // nothing saved any more
  // The restore has put the stock pen back, so the red one is no longer selected and can be
  // deleted.
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_EQ(GetObjectType(red), 0u);
  detail::DeleteSurfaceDC(dc);
}

// The steps of the console's scaled-font helper: advanced mode, identity
// world transform, origins 0, then device points back to logical ones.
TEST_F(SurfaceDcTest, WorldTransformsAndDeviceToLogicalPoints) {
  HDC dc = detail::CreateSurfaceDC(surface_, POINT{0, 0}, RECT{0, 0, 64, 48});
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  // HORZSIZE is in whole millimetres, so the result is only near 96: a width of 1024 pixels gives
  // 271 mm, and 1024 * 25.4 / 271 is about 95.98.
  EXPECT_NEAR(GetDeviceCaps(dc, HORZRES) * 25.4 / GetDeviceCaps(dc, HORZSIZE), 96, 0.5);
  // Saved so that the RestoreDC further down also takes the graphics mode back to compatible.
  SaveDC(dc);
  XFORM scale{2, 0, 0, 2, 0, 0};
  EXPECT_FALSE(SetWorldTransform(dc, &scale));  // compatible mode refuses
  EXPECT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
  ASSERT_TRUE(SetWorldTransform(dc, &scale));
  POINT p{45, 10};
  // Device to logical applies the inverse of the scale by 2: 45 becomes 22.5 and 10 becomes 5.
  ASSERT_TRUE(DPtoLP(dc, &p, 1));
  EXPECT_EQ(p.x, 23);  // 22.5 rounds up
  EXPECT_EQ(p.y, 5);
  ASSERT_TRUE(ModifyWorldTransform(dc, nullptr, MWT_IDENTITY));
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  p = POINT{45, 10};
  DPtoLP(dc, &p, 1);
  EXPECT_EQ(p.x, 45);
  RestoreDC(dc, -1);
  EXPECT_EQ(GetGraphicsMode(dc), GM_COMPATIBLE);

  // Window and viewport origins offset what is drawn.
  SetWindowOrgEx(dc, 10, 0, nullptr);
  SetViewportOrgEx(dc, 0, 20, nullptr);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RECT r{10, 0, 11, 1};
  FillRect(dc, &r, black);
  EXPECT_EQ(At(0, 20), RGB(0, 0, 0));
  POINT q{0, 20};
  DPtoLP(dc, &q, 1);
  EXPECT_EQ(q.x, 10);
  EXPECT_EQ(q.y, 0);
  // The mapping mode comes before the extents, since the default MM_TEXT mode ignores them.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  // Window extent 1 against viewport extent 4 makes one logical unit 4 pixels, so the cell 5..6
  // covers pixels 20 to 23 and pixel 24 stays white.
  SetWindowExtEx(dc, 1, 1, nullptr);
  SetViewportExtEx(dc, 4, 4, nullptr);
  RECT cell{5, 5, 6, 6};
  FillRect(dc, &cell, black);
  EXPECT_EQ(At(20, 20), RGB(0, 0, 0));
  EXPECT_EQ(At(23, 23), RGB(0, 0, 0));
  EXPECT_EQ(At(24, 24), RGB(255, 255, 255));
  detail::DeleteSurfaceDC(dc);
}

TEST_F(SurfaceDcTest, NoDcForAMissingSurface) {
  EXPECT_EQ(detail::CreateSurfaceDC(nullptr, POINT{}, RECT{0, 0, 1, 1}), nullptr);
  // An A8 surface holds coverage only and has no colour channels, so it gets no device context
  // either.
  cairo_surface_t* alpha_only = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
  EXPECT_EQ(detail::CreateSurfaceDC(alpha_only, POINT{}, RECT{0, 0, 4, 4}), nullptr);
  cairo_surface_destroy(alpha_only);
  detail::DeleteSurfaceDC(nullptr);  // ignored
  HDC mem = CreateCompatibleDC(nullptr);
  detail::DeleteSurfaceDC(mem);  // not a window DC: left for DeleteDC
  EXPECT_TRUE(DeleteDC(mem));
}

TEST(GdiSystemTest, ClassicMetrics) {
  // The table fixes a classic 1024 x 768 desktop with its frame, caption and scroll bar sizes; an
  // unknown index such as 9999 gives 0.
  struct Case {
    int index;
    int value;
  };
  const Case cases[] = {{SM_CXSCREEN, 1024}, {SM_CYSCREEN, 768}, {SM_CXICON, 32},
                        {SM_CXSMICON, 16}, {SM_CXBORDER, 1}, {SM_CXEDGE, 2},
                        {SM_CXDLGFRAME, 3}, {SM_CYDLGFRAME, 3}, {SM_CXFRAME, 4},
                        {SM_CYCAPTION, 19}, {SM_CXVSCROLL, 16}, {SM_CYHSCROLL, 16},
                        {SM_CYMENU, 19}, {SM_CXDOUBLECLK, 4}, {SM_CXDRAG, 4}, {9999, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
  EXPECT_EQ(GetSysColor(9999), 0u);
  // The colour 0 for an unknown index is also plain black, so the null brush is the clearer sign
  // that the index does not exist.
  EXPECT_EQ(GetSysColorBrush(9999), nullptr);
}


// Threads draw at once, each on its own surface, making and deleting fonts,
// brushes and image lists as they go: the handle table and the text context
// are shared, the results are each thread's own.
TEST(GdiConcurrency, ThreadsDrawOnTheirOwnDcsAtOnce) {
  constexpr int kThreads = 4;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the counter is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([t, &good] {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 40);
      HDC dc = detail::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, 120, 40});
      bool ok = dc != nullptr;
      for (int i = 0; i < 40 && ok; ++i) {
        // The colour differs for every thread and round, so a fill that reached the wrong surface
        // or used another thread's brush shows up in the pixel check.
        COLORREF c = RGB(static_cast<BYTE>(t * 40), static_cast<BYTE>(i), 200);
        HBRUSH b = CreateSolidBrush(c);
        // The heights run from 9 to 14 and even and odd rounds differ in weight, so six different
        // fonts come round again and again while other threads ask for the same ones.
        HFONT f = CreateFontA(-(9 + (i % 6)), 0, 0, 0, (i % 2) ? FW_BOLD : FW_NORMAL, 0, 0, 0, 0,
                              0, 0, 0, 0, "MS Sans Serif");
        HIMAGELIST list = ImageList_Create(8, 8, ILC_MASK, 0, 1);
        RECT all{0, 0, 120, 40};
        FillRect(dc, &all, b);
        HGDIOBJ old = SelectObject(dc, f);
        SetBkMode(dc, TRANSPARENT);
        DrawTextA(dc, "&Concurrent text", -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The old font is selected again before the new one is deleted, so that the device context
        // does not hold a font that is gone.
        SelectObject(dc, old);
        // The text is centred, so the corner pixel still shows the fill. A round counts only if
        // all its objects can be deleted too.
        ok = GetPixel(dc, 0, 0) == c && DeleteObject(f) && DeleteObject(b) &&
             ImageList_Destroy(list);
      }
      // The device context goes first because it draws on the surface.
      detail::DeleteSurfaceDC(dc);
      cairo_surface_destroy(s);
      if (ok) ++good;
    });
  }
  for (std::thread& th : threads) th.join();
  // Each thread adds one only if all its rounds passed, so a lower count means that at least one
  // thread failed.
  EXPECT_EQ(good.load(), kThreads);
}

}  // namespace
}  // namespace platform::ui
