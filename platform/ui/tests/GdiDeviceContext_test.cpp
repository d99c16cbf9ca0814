// Device contexts over surfaces: origin, clip, saved states, mapping.
#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Gdi.h"

namespace platform::ui {
namespace {

// A white 64 x 48 surface and readers of its pixels.
class SurfaceDcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 48);
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  void TearDown() override { cairo_surface_destroy(surface_); }

  COLORREF At(int x, int y) {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }

  cairo_surface_t* surface_ = nullptr;
};

TEST_F(SurfaceDcTest, OriginAndClipPlaceWhatIsDrawn) {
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

}  // namespace
}  // namespace platform::ui
