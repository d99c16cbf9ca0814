// Drawing calls read back pixel by pixel: fills, raster operations, XOR
// drawing, edges, lines, blits.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Gdi.h"

namespace platform::ui {
namespace {

// Checks the drawing calls by running each one on a small white cairo image and reading single
// pixels back. The fixture paints the surface white before each test and wraps it in a DC, so a
// pixel that is still white was not touched. Tests draw through that DC and then look at the
// pixels on both sides of a boundary, since most mistakes here are off by one. Pens, brushes and
// clips stay selected in the DC within a test, but the next test starts with a new one.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A white surface with a DC over all of it.
class Canvas : public ::testing::Test {
 protected:
  // The surface is painted white first because a new ARGB32 surface starts out transparent black,
  // which would read back as kBlack. The cairo context is released before the DC is made, so only
  // the DC draws on the surface from then on.
  void SetUp() override {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    dc_ = detail::CreateSurfaceDC(surface_, POINT{0, 0}, RECT{0, 0, 40, 30});
    ASSERT_NE(dc_, nullptr);
  }
  // The DC goes first, since it draws on the surface, and the surface reference is dropped after
  // it.
  void TearDown() override {
    detail::DeleteSurfaceDC(dc_);
    cairo_surface_destroy(surface_);
  }
  // Takes surface coordinates, not logical ones, so a viewport origin set on the DC does not shift
  // it. The flush makes cairo finish pending drawing before the memory is read. Cairo keeps a
  // pixel as a native 32-bit value with red in bits 16 to 23, while COLORREF has red in the low
  // byte, so the channels are taken apart and put together again. Alpha is dropped, and x and y
  // are not checked against the 40 x 30 size.
  COLORREF At(int x, int y) {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    uint32_t p = *reinterpret_cast<const uint32_t*>(
        data + y * cairo_image_surface_get_stride(surface_) + x * 4);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // Passes the brush straight to FillRect without selecting it, so the DC's current brush is
  // unchanged and the temporary one can be deleted at once. The rectangle is logical: origin and
  // clip apply.
  void Fill(const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc_, &r, b);
    DeleteObject(b);
  }

  cairo_surface_t* surface_ = nullptr;
  HDC dc_ = nullptr;
};

// The rectangle covers columns 2 to 5 and rows 3 to 7, so (5, 7) is its last pixel and (6, 7) and
// (5, 8) are the first ones past it.
TEST_F(Canvas, FillRectPaintsItsRectangleRightAndBottomExclusive) {
  Fill(RECT{2, 3, 6, 8}, RGB(10, 20, 30));
  EXPECT_EQ(At(2, 3), RGB(10, 20, 30));
  EXPECT_EQ(At(5, 7), RGB(10, 20, 30));
  EXPECT_EQ(At(6, 7), kWhite);
  EXPECT_EQ(At(5, 8), kWhite);
  EXPECT_EQ(At(1, 3), kWhite);
}

TEST_F(Canvas, FillRectTakesSystemColourBrushes) {
  struct Case {
    int index;
    COLORREF color;
  };
  const Case cases[] = {{COLOR_BTNFACE, RGB(192, 192, 192)}, {COLOR_HIGHLIGHT, RGB(0, 0, 128)},
                        {COLOR_BTNSHADOW, RGB(128, 128, 128)}, {COLOR_INFOBK, RGB(255, 255, 225)},
                        {COLOR_WINDOW, kWhite}, {COLOR_3DDKSHADOW, kBlack}};
  for (const Case& c : cases) {
    RECT r{0, 0, 4, 4};
    // A small integer stands in for a brush handle here: the colour index plus one, so that index
    // 0 does not turn into a null handle. It must give the same colour as GetSysColorBrush and
    // GetSysColor for that index.
    FillRect(dc_, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(c.index + 1)));
    EXPECT_EQ(At(1, 1), c.color) << "COLOR_ index " << c.index;
    FillRect(dc_, &r, GetSysColorBrush(c.index));
    EXPECT_EQ(At(2, 2), c.color) << "GetSysColorBrush " << c.index;
    EXPECT_EQ(GetSysColor(c.index), c.color);
  }
}

// The frame lies within the rectangle: 5 to 10 gives border pixels at 5 and 9, and (10, 10) stays
// white. The middle, (7, 7), must not be filled.
TEST_F(Canvas, FrameRectDrawsOnePixelInside) {
  RECT r{5, 5, 10, 10};
  FrameRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(At(5, 5), kBlack);
  EXPECT_EQ(At(9, 9), kBlack);
  EXPECT_EQ(At(9, 5), kBlack);
  EXPECT_EQ(At(7, 7), kWhite);
  EXPECT_EQ(At(10, 10), kWhite);
}

// XOR drawing relies on a second identical call undoing the first. The brush turns 0x12 into 0xED
// and 0x34 into 0x3B and leaves 0x56 alone, because its blue is 0. The blit is 3 wide from x = 10,
// so column 13 is the first one left as it was.
TEST_F(Canvas, PatInvertTwiceRestoresAndXorsWithTheBrush) {
  Fill(RECT{0, 0, 40, 30}, RGB(0x12, 0x34, 0x56));
  HBRUSH b = CreateSolidBrush(RGB(0xFF, 0x0F, 0x00));
  HGDIOBJ old = SelectObject(dc_, b);
  ASSERT_TRUE(PatBlt(dc_, 10, 0, 3, 30, PATINVERT));
  EXPECT_EQ(At(11, 5), RGB(0x12 ^ 0xFF, 0x34 ^ 0x0F, 0x56));
  EXPECT_EQ(At(13, 5), RGB(0x12, 0x34, 0x56));
  ASSERT_TRUE(PatBlt(dc_, 10, 0, 3, 30, PATINVERT));
  EXPECT_EQ(At(11, 5), RGB(0x12, 0x34, 0x56));
  SelectObject(dc_, old);
  DeleteObject(b);
}

TEST_F(Canvas, PatBltOperationsWithoutSource) {
  struct Case {
    DWORD rop;
    COLORREF expect;
  };
  // Three different channel values, so a swapped or skipped channel shows. Inverting them gives
  // 0xEF, 0x7F and 0x0F.
  const COLORREF start = RGB(0x10, 0x80, 0xF0);
  const Case cases[] = {{PATCOPY, RGB(0, 0, 128)},
                        {DSTINVERT, RGB(0xEF, 0x7F, 0x0F)},
                        {BLACKNESS, kBlack},
                        {WHITENESS, kWhite}};
  SelectObject(dc_, GetSysColorBrush(COLOR_HIGHLIGHT));
  for (const Case& c : cases) {
    // Each operation needs the start colour again, because the previous one has overwritten the
    // square.
    Fill(RECT{0, 0, 4, 4}, start);
    ASSERT_TRUE(PatBlt(dc_, 0, 0, 4, 4, c.rop));
    EXPECT_EQ(At(1, 1), c.expect) << std::hex << c.rop;
  }
  EXPECT_FALSE(PatBlt(dc_, 0, 0, 4, 4, SRCCOPY));  // needs a source
}

// Only the 2 x 2 corner is inverted, 0 to 255 and 128 to 127, while (3, 3) in the same filled
// square keeps its colour.
TEST_F(Canvas, InvertRectInverts) {
  Fill(RECT{0, 0, 4, 4}, RGB(0, 0, 128));
  RECT r{0, 0, 2, 2};
  InvertRect(dc_, &r);
  EXPECT_EQ(At(0, 0), RGB(255, 255, 127));
  EXPECT_EQ(At(3, 3), RGB(0, 0, 128));
}

// The dots are drawn by inverting, so the call both draws and erases, and it must be given the
// same rectangle both times. The top side is 16 pixels long, of which 8 turn black. After the
// second call the top, bottom (y = 11) and right (x = 19) sides must all be white again.
TEST_F(Canvas, FocusRectIsDottedAndASecondCallRemovesIt) {
  RECT r{4, 4, 20, 12};
  ASSERT_TRUE(DrawFocusRect(dc_, &r));
  int dark = 0;
  for (int x = 4; x < 20; ++x) dark += At(x, 4) == kBlack ? 1 : 0;
  EXPECT_EQ(dark, 8);  // every other pixel
  EXPECT_NE(At(4, 4), At(5, 4));
  EXPECT_EQ(At(10, 8), kWhite);  // the inside is left alone
  ASSERT_TRUE(DrawFocusRect(dc_, &r));
  for (int x = 4; x < 20; ++x) {
    EXPECT_EQ(At(x, 4), kWhite);
    EXPECT_EQ(At(x, 11), kWhite);
  }
  for (int y = 4; y < 12; ++y) EXPECT_EQ(At(19, y), kWhite);
}

TEST_F(Canvas, EdgesPutLightAndDarkOnTheirSides) {
  // The outer pair is the ring on the rectangle's border, the inner pair the ring one pixel
  // further in; tl means top and left, br bottom and right.
  struct Case {
    UINT edge;
    COLORREF outer_tl, outer_br, inner_tl, inner_br;
  };
  const COLORREF light = GetSysColor(COLOR_3DLIGHT), dark = GetSysColor(COLOR_3DDKSHADOW);
  const COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
  const Case cases[] = {{EDGE_RAISED, light, dark, hi, shadow},
                        {EDGE_SUNKEN, shadow, hi, dark, light},
                        {EDGE_ETCHED, shadow, hi, hi, shadow},
                        {EDGE_BUMP, light, dark, dark, light}};
  for (const Case& c : cases) {
    Fill(RECT{0, 0, 40, 30}, kWhite);
    // Declared inside the loop because BF_ADJUST makes DrawEdge shrink it. Two rings of one pixel
    // each take 2 off every side, so {2, 2, 22, 18} comes back as {4, 4, 20, 16}.
    RECT r{2, 2, 22, 18};
    ASSERT_TRUE(DrawEdge(dc_, &r, c.edge, BF_RECT | BF_MIDDLE | BF_ADJUST));
    EXPECT_EQ(At(10, 2), c.outer_tl) << c.edge;   // top
    EXPECT_EQ(At(2, 10), c.outer_tl) << c.edge;   // left
    EXPECT_EQ(At(10, 17), c.outer_br) << c.edge;  // bottom
    EXPECT_EQ(At(21, 10), c.outer_br) << c.edge;  // right
    EXPECT_EQ(At(10, 3), c.inner_tl) << c.edge;
    EXPECT_EQ(At(20, 10), c.inner_br) << c.edge;
    EXPECT_EQ(At(10, 10), GetSysColor(COLOR_BTNFACE)) << c.edge;  // BF_MIDDLE
    EXPECT_EQ(r.left, 4);
    EXPECT_EQ(r.top, 4);
    EXPECT_EQ(r.right, 20);
    EXPECT_EQ(r.bottom, 16);
  }
}

// Without BF_ADJUST the rectangle is not shrunk, so the same one serves both calls. A sunken outer
// edge has its highlight at the bottom and its shadow at the top. With BF_FLAT the left and right
// sides come out in one colour, where a raised edge would have two.
TEST_F(Canvas, EdgeDrawsOnlyTheSidesAsked) {
  RECT r{2, 2, 22, 18};
  DrawEdge(dc_, &r, BDR_SUNKENOUTER, BF_BOTTOM);
  EXPECT_EQ(At(10, 17), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(At(10, 2), kWhite);
  DrawEdge(dc_, &r, BDR_SUNKENOUTER, BF_TOP);
  EXPECT_EQ(At(10, 2), GetSysColor(COLOR_BTNSHADOW));
  RECT flat{2, 20, 22, 28};
  DrawEdge(dc_, &flat, EDGE_RAISED, BF_RECT | BF_FLAT);
  EXPECT_EQ(At(2, 24), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(At(21, 24), GetSysColor(COLOR_BTNSHADOW));
}

TEST_F(Canvas, LineToStopsShortOfItsEndAndMovesThePosition) {
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  MoveToEx(dc_, 2, 5, nullptr);
  LineTo(dc_, 10, 5);
  EXPECT_EQ(At(2, 5), kBlack);
  EXPECT_EQ(At(9, 5), kBlack);
  EXPECT_EQ(At(10, 5), kWhite);
  POINT p;
  GetCurrentPositionEx(dc_, &p);
  EXPECT_EQ(p.x, 10);
  // The second line starts at the position the first one left, (10, 5), and so paints the corner
  // pixel that the first had left out. It stops before its own end in turn, at (10, 8).
  LineTo(dc_, 10, 9);
  EXPECT_EQ(At(10, 5), kBlack);
  EXPECT_EQ(At(10, 8), kBlack);
  EXPECT_EQ(At(10, 9), kWhite);
}

// Coordinates near the 32-bit limits must be cut to the surface without overflow. The diagonal
// spans 4,000,000,000 units each way and the huge rectangle is 4,294,967,295 wide; neither
// difference fits in a signed 32-bit integer, so arithmetic on them needs a wider type.
TEST_F(Canvas, FarAwayCoordinatesDrawTheirVisiblePart) {
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  MoveToEx(dc_, 0, 5, nullptr);
  ASSERT_TRUE(LineTo(dc_, 2000000000, 5));
  EXPECT_EQ(At(0, 5), kBlack);
  EXPECT_EQ(At(39, 5), kBlack);
  MoveToEx(dc_, -2000000000, -2000000000, nullptr);
  ASSERT_TRUE(LineTo(dc_, 2000000000, 2000000000));  // the diagonal through (0,0)
  EXPECT_EQ(At(10, 10), kBlack);
  EXPECT_EQ(At(11, 10), kWhite);
  RECT huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  FillRect(dc_, &huge, GetSysColorBrush(COLOR_HIGHLIGHT));
  EXPECT_EQ(At(20, 20), RGB(0, 0, 128));
  // After this call only rows above 10 can be drawn on. Excluding everything from row 20 down then
  // removes nothing more, but must still succeed with these limits.
  EXPECT_NE(IntersectClipRect(dc_, INT32_MIN, INT32_MIN, INT32_MAX, 10), ERROR);
  EXPECT_NE(ExcludeClipRect(dc_, INT32_MIN, 20, INT32_MAX, INT32_MAX), ERROR);
  HRGN r = CreateRectRgn(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  ASSERT_NE(r, nullptr);
  DeleteObject(r);
  FillRect(dc_, &huge, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(At(5, 5), kWhite);
  EXPECT_EQ(At(5, 15), RGB(0, 0, 128));  // outside the clip now
}

// A dotted line alternates single pixels, starting with a drawn one at its first point. The null
// pen draws nothing at all. The dotted pen is already out of the DC by the time it is deleted.
TEST_F(Canvas, DottedAndNullPens) {
  HPEN dot = CreatePen(PS_DOT, 1, kBlack);
  HGDIOBJ old = SelectObject(dc_, dot);
  MoveToEx(dc_, 0, 3, nullptr);
  LineTo(dc_, 10, 3);
  EXPECT_EQ(At(0, 3), kBlack);
  EXPECT_EQ(At(1, 3), kWhite);
  EXPECT_EQ(At(2, 3), kBlack);
  SelectObject(dc_, GetStockObject(NULL_PEN));
  MoveToEx(dc_, 0, 6, nullptr);
  LineTo(dc_, 10, 6);
  EXPECT_EQ(At(0, 6), kWhite);
  SelectObject(dc_, old);
  DeleteObject(dot);
}

// Right and bottom are exclusive here too: from 2 to 8 the outline runs through 2 and 7. The null
// brush leaves the inside of the second box as it was.
TEST_F(Canvas, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  SelectObject(dc_, GetSysColorBrush(COLOR_HIGHLIGHT));
  Rectangle(dc_, 2, 2, 8, 8);
  EXPECT_EQ(At(2, 2), kBlack);
  EXPECT_EQ(At(7, 7), kBlack);
  EXPECT_EQ(At(8, 8), kWhite);
  EXPECT_EQ(At(4, 4), RGB(0, 0, 128));
  SelectObject(dc_, GetStockObject(NULL_BRUSH));
  Rectangle(dc_, 10, 2, 16, 8);
  EXPECT_EQ(At(12, 4), kWhite);
}

// Logical (0, 0) is surface (10, 10) from here on, while At still takes surface positions. The
// fill from -10 to 30 would cover the whole surface, so the clip alone is what limits it to 5 x 5.
TEST_F(Canvas, OriginAndClippingApplyToEveryCall) {
  SetViewportOrgEx(dc_, 10, 10, nullptr);
  IntersectClipRect(dc_, 0, 0, 5, 5);  // logical: surface (10,10)-(15,15)
  Fill(RECT{-10, -10, 30, 30}, kBlack);
  EXPECT_EQ(At(10, 10), kBlack);
  EXPECT_EQ(At(14, 14), kBlack);
  EXPECT_EQ(At(15, 14), kWhite);
  EXPECT_EQ(At(9, 10), kWhite);
  // Cuts a hole at surface 11 to 12 in both directions. The red fill therefore skips (12, 12),
  // which stays black, and the clip is no longer a plain rectangle, hence COMPLEXREGION.
  // GetClipBox still reports the outer bounds, in logical units.
  ExcludeClipRect(dc_, 1, 1, 3, 3);
  Fill(RECT{-10, -10, 30, 30}, RGB(255, 0, 0));
  EXPECT_EQ(At(12, 12), kBlack);
  EXPECT_EQ(At(10, 10), RGB(255, 0, 0));
  RECT box;
  EXPECT_EQ(GetClipBox(dc_, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 5);
  PatBlt(dc_, -10, -10, 40, 40, DSTINVERT);
  EXPECT_EQ(At(20, 20), kWhite);
  EXPECT_EQ(SetPixel(dc_, 10, 5, kBlack), CLR_INVALID);  // surface (20, 15): outside the clip
  EXPECT_EQ(At(20, 15), kWhite);
  EXPECT_EQ(GetPixel(dc_, 10, 5), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc_, 0, 0), RGB(0, 255, 255));  // red, inverted
}

TEST_F(Canvas, SelectClipRgnLimitsToTheRegionInDeviceUnits) {
  HRGN left = CreateRectRgn(0, 0, 20, 30);
  EXPECT_EQ(SelectClipRgn(dc_, left), SIMPLEREGION);
  DeleteObject(left);  // the DC keeps its own copy
  Fill(RECT{0, 0, 40, 30}, kBlack);
  EXPECT_EQ(At(19, 5), kBlack);
  EXPECT_EQ(At(20, 5), kWhite);
  // A null region removes the clip, so column 20 can be painted again.
  SelectClipRgn(dc_, nullptr);
  Fill(RECT{0, 0, 40, 30}, kBlack);
  EXPECT_EQ(At(20, 5), kBlack);
}

TEST_F(Canvas, BitBltOperationsFromAMemoryDc) {
  HDC mem = CreateCompatibleDC(dc_);
  HBITMAP bmp = CreateCompatibleBitmap(dc_, 4, 4);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, 4, 4};
  HBRUSH b = CreateSolidBrush(RGB(0xF0, 0x0F, 0x33));
  FillRect(mem, &all, b);
  struct Case {
    DWORD rop;
    COLORREF dest, expect;
  };
  // Worked through for SRCAND: 0x3C & 0xF0 is 0x30, 0xFF & 0x0F is 0x0F, and 0x0F & 0x33 is 0x03.
  // SRCPAINT ORs the same way and SRCINVERT XORs. The destination is refilled before each case
  // because the result depends on it.
  const Case cases[] = {
      {SRCCOPY, kWhite, RGB(0xF0, 0x0F, 0x33)},
      {SRCAND, RGB(0x3C, 0xFF, 0x0F), RGB(0x30, 0x0F, 0x03)},
      {SRCPAINT, RGB(0x0C, 0x00, 0x40), RGB(0xFC, 0x0F, 0x73)},
      {SRCINVERT, RGB(0xFF, 0xFF, 0xFF), RGB(0x0F, 0xF0, 0xCC)},
      {NOTSRCCOPY, kWhite, RGB(0x0F, 0xF0, 0xCC)},
  };
  for (const Case& c : cases) {
    Fill(RECT{0, 0, 10, 10}, c.dest);
    ASSERT_TRUE(BitBlt(dc_, 2, 2, 4, 4, mem, 0, 0, c.rop));
    EXPECT_EQ(At(3, 3), c.expect) << std::hex << c.rop;
    EXPECT_EQ(At(6, 6), c.dest);
  }
  // A bitmap selected into a DC is not deleted.
  EXPECT_FALSE(DeleteObject(bmp));
  // Putting the old bitmap back is what releases this one, and DeleteObject then succeeds.
  SelectObject(mem, old);
  EXPECT_TRUE(DeleteObject(bmp));
  DeleteObject(b);
  DeleteDC(mem);
}

TEST_F(Canvas, ColourToMonochromeBlitMakesAMaskFromTheBackgroundColour) {
  HDC color = CreateCompatibleDC(dc_);
  HBITMAP cbmp = CreateCompatibleBitmap(dc_, 4, 1);
  SelectObject(color, cbmp);
  SetPixel(color, 0, 0, RGB(0, 128, 128));
  SetPixel(color, 1, 0, RGB(255, 0, 0));
  SetPixel(color, 2, 0, RGB(0, 128, 128));
  SetPixel(color, 3, 0, RGB(0, 0, 0));
  HDC mono = CreateCompatibleDC(dc_);
  HBITMAP mbmp = CreateBitmap(4, 1, 1, 1, nullptr);
  SelectObject(mono, mbmp);
  // The background colour of the source DC decides the result: pixels equal to it turn white in
  // the monochrome bitmap and all others black. Red and black both end up black, so this is a
  // comparison and not a brightness threshold.
  SetBkColor(color, RGB(0, 128, 128));
  BitBlt(mono, 0, 0, 4, 1, color, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mono, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(mono, 1, 0), kBlack);
  EXPECT_EQ(GetPixel(mono, 2, 0), kWhite);
  EXPECT_EQ(GetPixel(mono, 3, 0), kBlack);
  BITMAP info;
  ASSERT_EQ(GetObjectA(mbmp, sizeof(info), &info), static_cast<int>(sizeof(info)));
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(info.bmWidth, 4);
  // Both DCs are deleted before the bitmaps, which are still selected in them and could not be
  // deleted until then.
  DeleteDC(color);
  DeleteDC(mono);
  DeleteObject(cbmp);
  DeleteObject(mbmp);
}

// A horizontal hatch has its line on row 4 of the 8-row cell. In the pattern, 0xAA is 10101010 in
// binary, so its first pixel is set and its second clear; 0x55 on the next row is the reverse. The
// colours come from the DC at the time of the fill, so they are set before FillRect.
TEST_F(Canvas, HatchAndPatternBrushes) {
  HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, kBlack);
  RECT r{0, 0, 8, 8};
  FillRect(dc_, &r, hatch);
  EXPECT_EQ(At(2, 4), kBlack);
  EXPECT_EQ(At(2, 3), kWhite);  // the gaps take the background colour
  DeleteObject(hatch);
  const unsigned char checker[] = {0xAA, 0, 0x55, 0};  // 8 x 2, rows padded to 16 bits
  HBITMAP bits = CreateBitmap(8, 2, 1, 1, checker);
  HBRUSH pattern = CreatePatternBrush(bits);
  SetTextColor(dc_, RGB(255, 0, 0));
  SetBkColor(dc_, RGB(0, 0, 255));
  RECT p{10, 0, 18, 2};
  FillRect(dc_, &p, pattern);
  EXPECT_EQ(At(10, 0), RGB(0, 0, 255));  // set bit: background colour
  EXPECT_EQ(At(11, 0), RGB(255, 0, 0));  // clear bit: text colour
  EXPECT_EQ(At(10, 1), RGB(255, 0, 0));
  DeleteObject(pattern);
  DeleteObject(bits);
}

}  // namespace
}  // namespace platform::ui
