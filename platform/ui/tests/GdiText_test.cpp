// Fonts and text: heights asked and got, metrics, extents, DrawTextA's
// layout flags and the & underline, dialog base units.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Gdi.h"

namespace platform::ui {
namespace {

// Checks fonts and text in two ways: by the numbers the metric, extent and layout calls return,
// and by the pixels that reach the surface. The TextCanvas fixture gives each test a new white 200
// x 100 surface with a DC over it; Clear() whitens it between drawings, At() reads one pixel and
// Ink() finds the box of what was drawn. Many expected values are worked out from the metrics of
// the font under test, so they hold whatever face is really used. A test that selects a font of
// its own puts another back before deleting it, since GDI does not delete a font in use.
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The height goes through with its sign, which decides its meaning: negative asks for a character
// height, positive for a cell height. The caller owns the font and deletes it.
HFONT MakeFont(int height, int weight = FW_NORMAL, const char* face = "MS Sans Serif",
               DWORD pitch = DEFAULT_PITCH) {
  return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch, face);
}

// A white surface with a DC over it and the bounding box of what is not white.
class TextCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
    Clear();
    dc_ = detail::CreateSurfaceDC(surface_, POINT{0, 0}, RECT{0, 0, 200, 100});
  }
  void TearDown() override {
    // The DC draws on the surface, so it goes first.
    detail::DeleteSurfaceDC(dc_);
    cairo_surface_destroy(surface_);
  }
  void Clear() {
    // A new ARGB32 surface is transparent black, which At() would report as black, so SetUp needs
    // this too. Painting goes through a cairo context of its own, so the font, colours and modes
    // set in the DC stay as they are between two drawings.
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  COLORREF At(int x, int y) {
    // cairo asks for a flush before the pixels are read directly, or pending drawing could be
    // missed.
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    // The stride is in bytes and may be more than 4 * width. A pixel is a native 32-bit value with
    // alpha on top, then red, green and blue, while a COLORREF has red lowest, so 0xFF000080 comes
    // back as RGB(0, 0, 128). Nothing checks the range: x must be 0 to 199 and y 0 to 99.
    uint32_t p = *reinterpret_cast<const uint32_t*>(
        data + y * cairo_image_surface_get_stride(surface_) + x * 4);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // The box of non-white pixels; empty (right < left) when all is white.
  RECT Ink() {
    // The start values lie outside the surface, so the first inked pixel replaces all four. Right
    // and bottom are exclusive: one pixel at (10, 20) gives {10, 20, 11, 21}. Any shade other than
    // pure white counts, faint smoothing at a glyph's edge included.
    RECT box{1000, 1000, -1, -1};
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 200; ++x) {
        if (At(x, y) == kWhite) continue;
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
    }
    return box;
  }

  cairo_surface_t* surface_ = nullptr;
  HDC dc_ = nullptr;
};

TEST_F(TextCanvas, NegativeHeightsAreCharacterHeightsAndPositiveOnesCellHeights) {
  for (int h : {9, 11, 12, 13, 16, 20, 28, 50}) {
    HFONT neg = MakeFont(-h, FW_NORMAL, "Arial");
    HFONT pos = MakeFont(h, FW_NORMAL, "Arial");
    TEXTMETRICA tm;
    HGDIOBJ old = SelectObject(dc_, neg);
    ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
    // The internal leading is the part of the cell above the character height, so a request of -12
    // must leave 12 once it is taken off.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, h) << "character height " << h;
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_GT(tm.tmInternalLeading, 0);
    SelectObject(dc_, pos);
    ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
    // A cell height is an upper limit that may be missed by one pixel: asking for 28 may give 27
    // or 28, never 29.
    EXPECT_LE(tm.tmHeight, h) << "cell height " << h;
    EXPECT_GE(tm.tmHeight, h - 1) << "cell height " << h;
    SelectObject(dc_, old);
    DeleteObject(neg);
    DeleteObject(pos);
  }
}

TEST_F(TextCanvas, AbsurdHeightsGetTheLargestSize) {
  // INT32_MIN is the hard case, because its positive counterpart does not fit in 32 bits and a
  // plain negation would overflow.
  for (LONG height : {LONG{INT32_MIN}, LONG{INT32_MAX}, LONG{-100000}}) {
    LOGFONTA lf;
    lf.lfHeight = height;
    HFONT f = CreateFontIndirectA(&lf);
    ASSERT_NE(f, nullptr) << height;
    SelectObject(dc_, f);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
    EXPECT_GT(tm.tmHeight, 1000) << height;
    EXPECT_LE(tm.tmHeight, 3000) << height;
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
}

TEST_F(TextCanvas, TheBitmapFacesKeepTheirSmallestSize) {
  // The command bar asks "MS Sans Serif" at a 5-pixel height.
  HFONT tiny = MakeFont(-5);
  HFONT tiny_tt = MakeFont(-5, FW_NORMAL, "Arial");
  TEXTMETRICA tm;
  SelectObject(dc_, tiny);
  GetTextMetricsA(dc_, &tm);
  // A request for 5 comes back as 11 for the bitmap face, while Arial, an outline font, follows
  // the same request down to 5.
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 11);
  SelectObject(dc_, tiny_tt);
  GetTextMetricsA(dc_, &tm);
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 5);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(tiny);
  DeleteObject(tiny_tt);
}

TEST_F(TextCanvas, MetricsFollowWeightPitchAndFace) {
  HFONT normal = MakeFont(-12);
  HFONT bold = MakeFont(-12, FW_BOLD);
  HFONT fixed = MakeFont(-12, FW_NORMAL, "Courier New");
  // The face name is unknown, so FIXED_PITCH has to decide the choice; the loop below expects it
  // to behave just as Courier New does.
  HFONT fixed_pitch = MakeFont(-12, FW_NORMAL, "Whatever", FIXED_PITCH);
  SIZE n, b, i, w;
  TEXTMETRICA tm;
  SelectObject(dc_, normal);
  GetTextExtentPoint32A(dc_, "Hello world", 11, &n);
  GetTextMetricsA(dc_, &tm);
  EXPECT_EQ(tm.tmWeight, FW_NORMAL);
  EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);  // set means variable pitch
  SelectObject(dc_, bold);
  GetTextExtentPoint32A(dc_, "Hello world", 11, &b);
  GetTextMetricsA(dc_, &tm);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  EXPECT_GT(b.cx, n.cx);
  for (HFONT f : {fixed, fixed_pitch}) {
    SelectObject(dc_, f);
    GetTextExtentPoint32A(dc_, "iiii", 4, &i);
    GetTextExtentPoint32A(dc_, "WWWW", 4, &w);
    // Four narrow and four wide letters take the same width in a fixed-pitch font.
    EXPECT_EQ(i.cx, w.cx);
    GetTextMetricsA(dc_, &tm);
    EXPECT_FALSE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);
  }
  char face[LF_FACESIZE];
  // The loop leaves fixed_pitch selected. The name reported is the one asked for, not that of a
  // substitute, and the count of 8 leaves out the closing null.
  EXPECT_EQ(GetTextFaceA(dc_, sizeof(face), face), 8);
  EXPECT_STREQ(face, "Whatever");
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  for (HFONT f : {normal, bold, fixed, fixed_pitch}) DeleteObject(f);
}

TEST_F(TextCanvas, ExtentGrowsWithTheText) {
  HFONT f = MakeFont(-11);
  SelectObject(dc_, f);
  TEXTMETRICA tm;
  GetTextMetricsA(dc_, &tm);
  SIZE previous{0, 0};
  std::string text;
  // The single space is a step of its own, so a trailing blank must add to the width as well.
  for (const char* piece : {"A", "b", "c", " ", "Dialog", " text"}) {
    text += piece;
    SIZE s;
    ASSERT_TRUE(GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &s));
    EXPECT_GT(s.cx, previous.cx) << text;
    EXPECT_EQ(s.cy, tm.tmHeight);
    previous = s;
  }
  SIZE empty;
  GetTextExtentPoint32A(dc_, "", 0, &empty);
  EXPECT_EQ(empty.cx, 0);
  // A line break is no new line for TextOutA and its extent: one line, one height.
  SIZE broken, spaced;
  GetTextExtentPoint32A(dc_, "ab\ncd", 5, &broken);
  GetTextExtentPoint32A(dc_, "ab cd", 5, &spaced);
  // The line break is as wide as a space; it is neither dropped nor does it start a second line.
  EXPECT_EQ(broken.cx, spaced.cx);
  EXPECT_EQ(broken.cy, tm.tmHeight);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(TextCanvas, CalcRectWrapsAtWordsWithinTheWidth) {
  HFONT f = MakeFont(-11);
  SelectObject(dc_, f);
  TEXTMETRICA tm;
  GetTextMetricsA(dc_, &tm);
  const char* text = "This wizard will automate the conversion of users";
  RECT one{0, 0, 1000, 0};
  // With DT_CALCRECT the rectangle's width is the limit on the way in, and its right and bottom
  // are the measured size on the way out. The return value is the height.
  EXPECT_EQ(DrawTextA(dc_, text, -1, &one, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(one.bottom, tm.tmHeight);
  RECT wrapped{0, 0, 100, 0};
  int height = DrawTextA(dc_, text, -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(height, 3 * tm.tmHeight);
  // The height is a whole number of lines, with nothing added between them.
  EXPECT_EQ(height % tm.tmHeight, 0);
  EXPECT_EQ(wrapped.bottom, height);
  // The right side is drawn in to the widest line. It may not pass the limit of 100, and more than
  // 50 shows that the lines were filled before they were broken.
  EXPECT_LE(wrapped.right, 100);
  EXPECT_GT(wrapped.right, 50);
  EXPECT_EQ(Ink().right, -1);  // DT_CALCRECT draws nothing
  RECT lines{0, 0, 1000, 0};
  // Both "\n" and "\r\n" count as one break, and they work without DT_WORDBREAK: two breaks give
  // three lines.
  EXPECT_EQ(DrawTextA(dc_, "one\ntwo\r\nthree", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(TextCanvas, CentredTextSitsInTheMiddle) {
  HFONT f = MakeFont(-12);
  SelectObject(dc_, f);
  SetBkMode(dc_, TRANSPARENT);
  RECT r{20, 10, 180, 90};
  DrawTextA(dc_, "Centre", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT ink = Ink();
  ASSERT_GT(ink.right, ink.left);
  int cx = (ink.left + ink.right) / 2, cy = (ink.top + ink.bottom) / 2;
  // The middle of r is ((20 + 180) / 2, (10 + 90) / 2) = (100, 50). The tolerance is needed
  // because the text cell is centred, not its ink: "Centre" has nothing below the baseline, and
  // letters have uneven side margins.
  EXPECT_NEAR(cx, 100, 2);
  EXPECT_NEAR(cy, 50, 3);
  Clear();
  DrawTextA(dc_, "Right", -1, &r, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
  ink = Ink();
  EXPECT_LE(ink.right, 180);
  EXPECT_GE(ink.right, 176);
  EXPECT_LE(ink.bottom, 90);
  EXPECT_GE(ink.bottom, 82);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(TextCanvas, TheMnemonicIsUnderlinedAndTheAmpersandsGo) {
  HFONT f = MakeFont(-12);
  SelectObject(dc_, f);
  SetBkMode(dc_, TRANSPARENT);
  TEXTMETRICA tm;
  GetTextMetricsA(dc_, &tm);
  SIZE with, without;
  RECT calc{0, 0, 1000, 0};
  DrawTextA(dc_, "&File", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  GetTextExtentPoint32A(dc_, "File", 4, &without);
  // The rectangle starts at 0, so right is the width, and it must equal that of "File" without the
  // ampersand.
  EXPECT_EQ(calc.right, without.cx);
  RECT calc2{0, 0, 1000, 0};
  DrawTextA(dc_, "&File", -1, &calc2, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  GetTextExtentPoint32A(dc_, "&File", 5, &with);
  EXPECT_EQ(calc2.right, with.cx);

  // The underline is a full row of text-coloured pixels below the F.
  RECT r{10, 10, 190, 60};
  DrawTextA(dc_, "&File", -1, &r, DT_SINGLELINE);
  // r.top is 10 and the text is aligned to the top, so the baseline is at 10 + tmAscent and the
  // underline one row lower. An ascent of 12 puts it at row 23.
  const int underline_y = 10 + tm.tmAscent + 1;
  SIZE f_width;
  GetTextExtentPoint32A(dc_, "F", 1, &f_width);
  for (int x = 10; x < 10 + f_width.cx; ++x) EXPECT_EQ(At(x, underline_y), RGB(0, 0, 0)) << x;
  SIZE file;
  GetTextExtentPoint32A(dc_, "File", 4, &file);
  int row = 0;
  // Counts the white pixels in the underline's row under "ile", starting one pixel late so that
  // the end of the F's line does not matter.
  for (int x = 10 + f_width.cx + 1; x < 10 + file.cx; ++x) row += At(x, underline_y) == kWhite;
  EXPECT_GT(row, 0);  // only the F is underlined

  Clear();
  // r can be used again because DrawTextA changes the rectangle for DT_CALCRECT, which is not set
  // here.
  DrawTextA(dc_, "&File", -1, &r, DT_SINGLELINE | DT_HIDEPREFIX);
  int dark = 0;
  for (int x = 10; x < 10 + f_width.cx; ++x) dark += At(x, underline_y) != kWhite;
  EXPECT_LT(dark, f_width.cx);  // no full underline
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(TextCanvas, TabsExpandToStopsOfAverageCharacters) {
  HFONT f = MakeFont(-11);
  SelectObject(dc_, f);
  TEXTMETRICA tm;
  GetTextMetricsA(dc_, &tm);
  RECT eight{0, 0, 1000, 0};
  DrawTextA(dc_, "a\tb", -1, &eight, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
  SIZE b;
  GetTextExtentPoint32A(dc_, "b", 1, &b);
  // The a is narrower than one stop, so the b starts at the first one: with an average width of 5
  // that is x = 40, and the b's own width is added.
  EXPECT_EQ(eight.right, 8 * tm.tmAveCharWidth + b.cx);
  // DT_TABSTOP: the tab size in bits 8 to 15, which then are no flags
  // (4 would otherwise read as DT_CALCRECT and draw nothing).
  RECT four{10, 10, 190, 40};
  DrawTextA(dc_, "a\tb", -1, &four, DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | (4 << 8));
  RECT ink = Ink();
  // Ink beyond the fourth average width shows that the b was drawn after the tab. The upper limit
  // rules out the eight-character default; its 1 extra pixel allows for smoothing.
  EXPECT_GT(ink.right, 10 + 4 * tm.tmAveCharWidth);
  EXPECT_LE(ink.right, 10 + 4 * tm.tmAveCharWidth + b.cx + 1);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(TextCanvas, EndEllipsisFitsTheWidth) {
  HFONT f = MakeFont(-11);
  SelectObject(dc_, f);
  RECT r{0, 0, 60, 20};
  DrawTextA(dc_, "A rather long text for a narrow column", -1, &r,
            DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  // The measured width is that of the shortened text. It must fit the 60 pixels, and more than 30
  // shows that some of the text was kept beside the ellipsis.
  EXPECT_LE(r.right, 60);
  EXPECT_GT(r.right, 30);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(TextCanvas, ExtremeRectanglesStillLayOut) {
  HFONT f = MakeFont(-11);
  SelectObject(dc_, f);
  // Right minus left is 4294967295 here, too much for 32 bits, so widths and centres need wider
  // arithmetic.
  RECT huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  EXPECT_GT(DrawTextA(dc_, "Centre", -1, &huge, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
  // The rectangle is 5 pixels wide, too narrow for a word, and adding a word's width to its left
  // side passes INT32_MAX. The layout must still end and return a height.
  RECT calc{INT32_MAX - 5, 0, INT32_MAX, 0};
  EXPECT_GT(DrawTextA(dc_, "words to wrap", -1, &calc, DT_CALCRECT | DT_WORDBREAK), 0);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(TextCanvas, OpaqueTextFillsItsCellAndTransparentTextDoesNot) {
  HFONT f = MakeFont(-11);
  SelectObject(dc_, f);
  SetBkColor(dc_, RGB(0, 0, 128));
  SetTextColor(dc_, RGB(255, 255, 255));
  ASSERT_TRUE(TextOutA(dc_, 10, 10, "Wizard", 6));
  EXPECT_EQ(At(10, 10), RGB(0, 0, 128));  // the cell's top-left corner
  Clear();
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, RGB(0, 0, 0));
  TextOutA(dc_, 10, 10, "Wizard", 6);
  // The same pixel as before, now white: in transparent mode the glyphs alone are drawn.
  EXPECT_EQ(At(10, 10), kWhite);
  RECT ink = Ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_GE(ink.top, 10);
  // TA_CENTER centres on x.
  Clear();
  SetTextAlign(dc_, TA_CENTER);
  // With TA_CENTER the x of 100 is the middle of the text, not its left end.
  TextOutA(dc_, 100, 10, "Wizard", 6);
  ink = Ink();
  EXPECT_NEAR((ink.left + ink.right) / 2, 100, 2);
  SetTextAlign(dc_, TA_LEFT | TA_TOP);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(TextCanvas, DialogBaseUnitsComeFromTheFont) {
  HFONT dialog = MakeFont(-11);
  HFONT big = MakeFont(-20);
  SIZE a = detail::FontBaseUnits(dialog);
  SIZE b = detail::FontBaseUnits(big);
  SelectObject(dc_, dialog);
  SIZE letters;
  GetTextExtentPoint32A(dc_, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
  TEXTMETRICA tm;
  GetTextMetricsA(dc_, &tm);
  // Adding 26, half of 52, rounds the average letter width to the nearest pixel: a total of 330
  // gives 6 and one of 340 gives 7.
  EXPECT_EQ(a.cx, (letters.cx + 26) / 52);
  EXPECT_EQ(a.cy, tm.tmHeight);
  EXPECT_GE(a.cx, 5);
  EXPECT_LE(a.cx, 8);
  EXPECT_GT(b.cx, a.cx);
  EXPECT_GT(b.cy, a.cy);
  LONG units = GetDialogBaseUnits();
  SIZE system = detail::FontBaseUnits(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
  // The width is packed in the low word and the height in the high word, both taken from the
  // system font and not from a dialog's own.
  EXPECT_EQ(LOWORD(units), system.cx);
  EXPECT_EQ(HIWORD(units), system.cy);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(dialog);
  DeleteObject(big);
}

TEST_F(TextCanvas, TheIconTitleFontIsTheEightPointDialogFace) {
  LOGFONTA lf;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0));
  // Eight points at 96 dots per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11; the minus sign
  // makes it a character height.
  EXPECT_EQ(lf.lfHeight, -11);
  HFONT f = CreateFontIndirectA(&lf);
  ASSERT_NE(f, nullptr);
  LOGFONTA back;
  // The return value is the number of bytes written. Reading the font back shows that height and
  // face come through creation unchanged.
  ASSERT_EQ(GetObjectA(f, sizeof(back), &back), static_cast<int>(sizeof(back)));
  EXPECT_EQ(back.lfHeight, -11);
  EXPECT_STREQ(back.lfFaceName, lf.lfFaceName);
  DeleteObject(f);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, GetSystemMetrics(SM_CXSCREEN));
}

}  // namespace
}  // namespace platform::ui
