// Pens, brushes and the drawing calls: rectangles, lines, shapes, raster
// operations (PatBlt, BitBlt, StretchBlt), edges and focus rectangles.
//
// Raster operations work on the pixels themselves (ROP3 and ROP2 codes are
// evaluated bit by bit), so XOR drawing is exact and a second XOR restores
// what was there. Everything else is drawn with Cairo, antialiasing off.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/GdiInternal.h"

namespace platform::ui::detail {

namespace {

// A system colour given as a brush: (HBRUSH)(COLOR_x + 1).
bool IsSysColorBrushValue(const void* brush) {
  // Zero stays a null handle, so the index is shifted up by one: COLOR_WINDOW, which is 5, arrives
  // here as 6. BrushFor takes the one off again.
  uintptr_t v = reinterpret_cast<uintptr_t>(brush);
  return v >= 1 && v <= COLOR_MENUBAR + 1;
}

// The ternary raster operation `code` (the ROP3 index byte) on 24-bit RGB.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  // These cases give the same result as the loop below. Masking to 24 bits drops the top byte that
  // the inversions set.
  switch (code) {  // the common ones, without the general evaluation
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFF;
    case 0xF0: return p & 0xFFFFFF;
    case 0x5A: return (p ^ d) & 0xFFFFFF;
    case 0x55: return ~d & 0xFFFFFF;
    case 0xCC: return s & 0xFFFFFF;
    case 0x88: return s & d & 0xFFFFFF;
    case 0xEE: return (s | d) & 0xFFFFFF;
    case 0x66: return (s ^ d) & 0xFFFFFF;
    case 0x33: return ~s & 0xFFFFFF;
    default: break;
  }
  uint32_t r = 0;
  // Bit i of the code is the result for one combination of inputs: bit 2 of i stands for the
  // pattern, bit 1 for the source, bit 0 for the destination. For 0x5A the set bits are 1, 3, 4
  // and 6, the combinations where pattern and destination differ, so the sum of terms is p ^ d.
  // The eight terms never overlap, so OR joins them without loss.
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    uint32_t term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    r |= term;
  }
  return r & 0xFFFFFF;
}

// The binary raster operation of a pen.
uint32_t Rop2(int mode, uint32_t p, uint32_t d) {
  // The inverting modes also set the top byte, so the result must be masked to 24 bits before it
  // is stored, as PixelLine does.
  switch (mode) {
    case R2_BLACK: return 0;
    case R2_NOTMERGEPEN: return ~(p | d);
    case R2_MASKNOTPEN: return ~p & d;
    case R2_NOTCOPYPEN: return ~p;
    case R2_MASKPENNOT: return p & ~d;
    case R2_NOT: return ~d;
    case R2_XORPEN: return p ^ d;
    case R2_NOTMASKPEN: return ~(p & d);
    case R2_MASKPEN: return p & d;
    case R2_NOTXORPEN: return ~(p ^ d);
    case R2_NOP: return d;
    case R2_MERGENOTPEN: return ~p | d;
    case R2_MERGEPENNOT: return p | ~d;
    case R2_MERGEPEN: return p | d;
    case R2_WHITE: return 0xFFFFFF;
    default: return p;  // R2_COPYPEN
  }
}

// Monochrome is a property of the bitmap selected into a memory DC. Without a resolvable bitmap
// the DC counts as a colour one.
bool IsMonoDc(const DcObject* dc) {
  if (!dc->memory) return false;
  auto* b = static_cast<BitmapObject*>(ResolveSelected(dc->bitmap, GdiKind::kBitmap));
  return b != nullptr && b->bits_pixel == 1;
}

// The weights add up to 100, so luma stays within 0 to 255. Pure red gives 76 and turns black;
// pure green gives 150 and turns white.
uint32_t ToMono(COLORREF c) {
  int luma = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
  return luma >= 128 ? 0xFFFFFF : 0;
}

// The pixel access of one DC: its surface, clipped to the DC's clip.
struct PixelAccess {
  // Cairo may hold back drawing, so the surface is flushed before its memory is touched. The
  // region from EffectiveClip belongs to this object from here on.
  explicit PixelAccess(DcObject* d) : dc(d) {
    cairo_surface_flush(dc->surface.s);
    data = cairo_image_surface_get_data(dc->surface.s);
    stride = cairo_image_surface_get_stride(dc->surface.s);
    clip = EffectiveClip(dc);
  }
  // Marking the surface dirty tells Cairo that its pixels changed behind its back. Cairo drawing
  // on the same surface should therefore wait until this object is gone.
  ~PixelAccess() {
    cairo_region_destroy(clip);
    cairo_surface_mark_dirty(dc->surface.s);
  }
  // A copy would destroy the same clip region a second time.
  PixelAccess(const PixelAccess&) = delete;
  PixelAccess& operator=(const PixelAccess&) = delete;

  // The stride is in bytes, so the row offset is added before the cast to pixels. There is no
  // bounds check: callers test the position first.
  uint32_t* At(int x, int y) { return reinterpret_cast<uint32_t*>(data + y * stride) + x; }
  bool Inside(int x, int y) const { return cairo_region_contains_point(clip, x, y); }

  // Calls fn(x, y, pixel) for every pixel of `r` (surface pixels) in the clip.
  template <typename F>
  void ForEach(const RECT& r, F fn) {
    if (data == nullptr) return;
    cairo_rectangle_int_t want{r.left, r.top, r.right - r.left, r.bottom - r.top};
    if (want.width <= 0 || want.height <= 0) return;
    // Intersecting changes a region in place, so it is done on a copy. The clip itself must
    // survive for further calls, such as the four strips of DrawFocusRect.
    cairo_region_t* area = cairo_region_copy(clip);
    cairo_region_intersect_rectangle(area, &want);
    int n = cairo_region_num_rectangles(area);
    // The rectangles of a Cairo region do not overlap, so fn sees a pixel once per call. Inverting
    // operations depend on this, since a second visit would undo the first.
    for (int i = 0; i < n; ++i) {
      cairo_rectangle_int_t c;
      cairo_region_get_rectangle(area, i, &c);
      for (int y = c.y; y < c.y + c.height; ++y) {
        uint32_t* row = At(c.x, y);
        for (int x = 0; x < c.width; ++x) fn(c.x + x, y, row + x);
      }
    }
    cairo_region_destroy(area);
  }

  DcObject* dc;
  unsigned char* data = nullptr;
  int stride = 0;
  cairo_region_t* clip = nullptr;
};

// The 8 x 8 hatch patterns: bit set where the hatch line is.
bool HatchBit(int hatch, int x, int y) {
  // The mask also wraps negative offsets correctly: -1 becomes 7, so the pattern runs on without a
  // seam to the left of and above the brush origin.
  x &= 7;
  y &= 7;
  switch (hatch) {
    case HS_HORIZONTAL: return y == 4;
    case HS_VERTICAL: return x == 4;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x == 7 - y;
    case HS_CROSS: return x == 4 || y == 4;
    case HS_DIAGCROSS: return x == y || x == 7 - y;
    default: return false;
  }
}

// The colour a brush gives at surface pixel (x, y); false where it leaves
// the pixel alone (a null brush, the gaps of a transparent hatch).
bool BrushColor(DcObject* dc, BrushObject* brush, int x, int y, uint32_t* out) {
  switch (brush->style) {
    case BS_NULL:
      return false;
    case BS_HATCHED: {
      // The pattern is anchored to the DC origin plus the brush origin, not to the shape being
      // filled, so neighbouring fills with the same brush line up.
      int bx = x - dc->origin.x - dc->state.brush_org.x;
      int by = y - dc->origin.y - dc->state.brush_org.y;
      if (HatchBit(brush->hatch, bx, by)) {
        *out = brush->color & 0xFFFFFF;
      } else {
        // In the gaps a transparent background returns before *out is written, so callers must not
        // use the colour after a false result.
        if (dc->state.bk_mode == TRANSPARENT) return false;
        *out = dc->state.bk_color;
      }
      *out = ToPixel(*out) & 0xFFFFFF;
      return true;
    }
    case BS_PATTERN: {
      cairo_surface_t* p = brush->pattern.s;
      if (p == nullptr) return false;
      int w = cairo_image_surface_get_width(p), h = cairo_image_surface_get_height(p);
      // The remainder of a negative number is negative in C++, so the width is added and the
      // remainder taken again. With w = 8 an offset of -3 gives -3, then 5, then 5, a valid
      // column.
      int bx = ((x - dc->origin.x - dc->state.brush_org.x) % w + w) % w;
      int by = ((y - dc->origin.y - dc->state.brush_org.y) % h + h) % h;
      cairo_surface_flush(p);
      uint32_t v = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(p) +
                                               by * cairo_image_surface_get_stride(p))[bx];
      v = OpaquePixel(v) & 0xFFFFFF;
      // A monochrome pattern carries no colours of its own. Nonzero pixels take the DC's
      // background colour and zero pixels its text colour, looked up while drawing, so one brush
      // can look different from DC to DC.
      if (brush->pattern_mono) {
        v = v != 0 ? (ToPixel(dc->state.bk_color) & 0xFFFFFF) : (ToPixel(dc->state.text_color) & 0xFFFFFF);
      }
      *out = v;
      return true;
    }
    // Solid brushes end here, and so does a style without a case of its own.
    default:
      *out = ToPixel(brush->color) & 0xFFFFFF;
      return true;
  }
}

// The result may point to *temp, so the caller keeps temp alive for as long as it uses the brush.
// It can also be null, which callers check.
BrushObject* BrushFor(DcObject* dc, HBRUSH brush, BrushObject* temp) {
  // This test comes before the handle lookup because a system colour value is a small number, not
  // a registered object.
  if (IsSysColorBrushValue(brush)) {
    temp->style = BS_SOLID;
    temp->color = GetSysColor(static_cast<int>(reinterpret_cast<uintptr_t>(brush)) - 1);
    return temp;
  }
  (void)dc;
  return static_cast<BrushObject*>(ResolveSelected(brush, GdiKind::kBrush));
}

// Applies a ROP3 with pattern `brush` and no source on a surface rectangle.
void PatternOp(DcObject* dc, BrushObject* brush, const RECT& surface_rect, uint8_t code) {
  // The lock on the pixels lasts for the whole function: the clip is fetched here and the surface
  // is marked dirty on return.
  PixelAccess px(dc);
  const bool mono = IsMonoDc(dc);
  px.ForEach(surface_rect, [&](int x, int y, uint32_t* pixel) {
    // Without a brush object the pattern is 0. InvertRect relies on this, as its operation 0x55
    // does not read the pattern.
    uint32_t p = 0;
    if (brush != nullptr && !BrushColor(dc, brush, x, y, &p)) {
      // A null brush leaves the pattern out: PATCOPY keeps the pixel.
      if (code == 0xF0) return;
      // Other operations go on with pattern 0. With 0x5A that gives 0 ^ d, which leaves the pixel
      // as it was, while 0x5A with a real brush would invert by its colour.
      p = 0;
    }
    // Reducing the pattern to black or white first keeps a pure copy onto a monochrome bitmap
    // within its two values.
    if (mono) p = ToMono(FromPixel(p));
    uint32_t d = *pixel & 0xFFFFFF;
    *pixel = 0xFF000000u | Rop3(code, p, 0, d);
  });
}

// Shapes that Cairo fills must stay within its coordinates, which end a
// little beyond 2^23.
constexpr int kShapeLimit = 1 << 22;

// PS_NULL pens are real objects that draw nothing, so both a missing pen and this style must be
// ruled out.
bool PenDraws(PenObject* pen) { return pen != nullptr && pen->style != PS_NULL; }

// Whether pixel n of a line is drawn by the pen's dash pattern.
bool DashOn(int style, int n) {
  // The lengths are in pixels and repeat every 24, or every 2 for dots. PS_DASHDOT draws pixels 0
  // to 8, skips 9 to 14, draws 15 to 17 and skips 18 to 23.
  switch (style) {
    case PS_DOT: return (n % 2) == 0;
    case PS_DASH: return (n % 24) < 18;
    case PS_DASHDOT: {
      int m = n % 24;
      return m < 9 || (m >= 15 && m < 18);
    }
    case PS_DASHDOTDOT: {
      int m = n % 24;
      return m < 9 || (m >= 12 && m < 15) || (m >= 18 && m < 21);
    }
    default: return true;
  }
}

// A 1-pixel line in surface pixels from (x0, y0) up to, not including,
// (x1, y1), with the pen's colour, dashes and the DC's ROP2.
// Cuts a long line down to the part near the surface (Liang-Barsky), so
// that a line to a far-away point costs no more than one across the surface.
// Lines that short stay exactly as they are. False when nothing is left.
bool ClipLongLine(int w, int h, int* x0, int* y0, int* x1, int* y1) {
  // The differences are taken in 64 bits because two ints far apart, such as -2 billion and 2
  // billion, differ by more than an int holds.
  const int64_t dx = int64_t{*x1} - *x0, dy = int64_t{*y1} - *y0;
  if (std::abs(dx) <= 65536 && std::abs(dy) <= 65536) return true;
  // The line is start + t * (dx, dy), and t0 to t1 is the part still kept. Each side of the box
  // can only shrink this range.
  double t0 = 0, t1 = 1;
  // The sides come in the order left, right, top, bottom, and the box reaches 2 pixels beyond the
  // surface. A point is inside a side while t * p <= q.
  const double p[4] = {-static_cast<double>(dx), static_cast<double>(dx),
                       -static_cast<double>(dy), static_cast<double>(dy)};
  const double q[4] = {static_cast<double>(*x0) + 2, static_cast<double>(w) + 2 - *x0,
                       static_cast<double>(*y0) + 2, static_cast<double>(h) + 2 - *y0};
  for (int i = 0; i < 4; ++i) {
    // The line runs parallel to this side, so it is either outside for its whole length or not
    // limited by this side. This also keeps the division below from dividing by zero.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double t = q[i] / p[i];
    // A negative p means the line enters through this side, otherwise it leaves. For w = 100 and a
    // level line from x = -1000000 to 1000000, t0 becomes 0.499999 and t1 0.500051, which cuts the
    // line to x = -2 to 102.
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
  }
  // The line leaves the box before it has entered it, so it misses the surface.
  if (t0 > t1) return false;
  // The start is saved because the results overwrite *x0 and *y0 while the new end is still to be
  // worked out from the old start.
  const int ax = *x0, ay = *y0;
  *x0 = RoundToPixel(ax + t0 * dx);
  *y0 = RoundToPixel(ay + t0 * dy);
  *x1 = RoundToPixel(ax + t1 * dx);
  *y1 = RoundToPixel(ay + t1 * dy);
  return true;
}

// This is Bresenham's algorithm. Leaving out the end pixel lets lines be chained: the next one
// begins with that pixel, so under R2_XORPEN a joint is not drawn twice and erased. A line of zero
// length draws nothing.
void PixelLine(DcObject* dc, PenObject* pen, int x0, int y0, int x1, int y1) {
  PixelAccess px(dc);
  if (px.data == nullptr) return;
  const int w = cairo_image_surface_get_width(dc->surface.s);
  const int h = cairo_image_surface_get_height(dc->surface.s);
  // The loop below takes a step per pixel, so a very long line is cut before dx, dy and the error
  // term are worked out.
  if (!ClipLongLine(w, h, &x0, &y0, &x1, &y1)) return;
  uint32_t color = ToPixel(pen->color) & 0xFFFFFF;
  if (IsMonoDc(dc)) color = ToMono(pen->color);
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // dy is negative, and err weighs the steps in x against those in y. From (0, 0) to (4, 2) it
  // starts at 4 - 2 = 2, and the pixels drawn are (0, 0), (1, 1), (2, 1) and (3, 2).
  int err = dx + dy;
  int n = 0;
  int x = x0, y = y0;
  while (!(x == x1 && y == y1)) {
    // The position is tested against both the surface and the clip before At, which would
    // otherwise reach outside the pixel memory.
    if (x >= 0 && y >= 0 && x < w && y < h && px.Inside(x, y) && DashOn(pen->style, n)) {
      uint32_t* p = px.At(x, y);
      *p = 0xFF000000u | (Rop2(dc->state.rop2, color, *p & 0xFFFFFF) & 0xFFFFFF);
    }
    // The count also advances over pixels that are clipped, so the dashes do not shift when part
    // of the line is covered.
    ++n;
    // Both tests use the error from before this step. When both hold, the line moves diagonally.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// A line in logical coordinates with the DC's pen.
void PenLine(DcObject* dc, int x0, int y0, int x1, int y1) {
  PenObject* pen = CurrentPen(dc);
  if (!PenDraws(pen)) return;
  double ax = x0, ay = y0, bx = x1, by = y1;
  LogicalToSurface(dc, &ax, &ay);
  LogicalToSurface(dc, &bx, &by);
  // Thin lines go pixel by pixel so that ROP2 and dashes apply exactly. The pen width is compared
  // as it is, without scaling by the DC's mapping.
  if (pen->width <= 1) {
    PixelLine(dc, pen, RoundToPixel(ax), RoundToPixel(ay), RoundToPixel(bx), RoundToPixel(by));
    return;
  }
  if (std::fabs(ax) > kShapeLimit || std::fabs(ay) > kShapeLimit || std::fabs(bx) > kShapeLimit ||
      std::fabs(by) > kShapeLimit) {
    return;  // a wide line that far out is not drawn
  }
  cairo_t* cr = CreateCairo(dc);
  SetSourceColor(cr, pen->color);
  cairo_set_line_width(cr, pen->width);
  // Segments of a polyline are stroked one at a time, and round caps close the notch that would
  // show where two of them meet at an angle.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The half pixel moves the line to the centre of its pixels. A level line at y = 10 with width 3
  // then covers 9 to 12, which is rows 9, 10 and 11.
  cairo_move_to(cr, ax + 0.5, ay + 0.5);
  cairo_line_to(cr, bx + 0.5, by + 0.5);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

// Gives corners in ascending order. Edges that are equal stay so, and the rectangle remains empty.
RECT Normalised(RECT r) {
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  return r;
}

// Fills a logical rectangle with a brush (no ROP: the pattern is copied).
void FillLogical(DcObject* dc, BrushObject* brush, const RECT& r) {
  if (brush == nullptr || brush->style == BS_NULL) return;
  RECT s = LogicalRectToSurface(dc, Normalised(r));
  // On a monochrome bitmap the colour must first be reduced to black or white, which PatternOp
  // does, so solid brushes take the slower way there too.
  if (brush->style == BS_SOLID && !IsMonoDc(dc)) {
    // A solid fill on whole pixels: Cairo gives exactly the pixels PATCOPY would.
    if (s.right <= s.left || s.bottom <= s.top) return;
    cairo_t* cr = CreateCairo(dc);
    // SOURCE replaces the pixels instead of blending with what is there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetSourceColor(cr, brush->color);
    cairo_rectangle(cr, s.left, s.top, s.right - s.left, s.bottom - s.top);
    cairo_fill(cr);
    cairo_destroy(cr);
    return;
  }
  // 0xF0 is the index byte of PATCOPY, for which Rop3 returns the pattern alone.
  PatternOp(dc, brush, s, 0xF0);
}

// The brush lives on the stack and is never registered, so there is no handle to delete
// afterwards.
void FillSys(DcObject* dc, const RECT& r, int color) {
  BrushObject temp;
  temp.style = BS_SOLID;
  temp.color = GetSysColor(color);
  FillLogical(dc, &temp, r);
}

}  // namespace

}  // namespace platform::ui::detail

namespace platform::ui {

using namespace detail;

// The lock is held to the end of the enclosing scope, which also covers the raw object pointers
// looked up under it. The mutex is recursive, so a function holding it can call another that takes
// it.
#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdi_lock_(GdiLock())

HPEN CreatePen(int style, int width, COLORREF color) {
  GDI_LOCK;
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
  auto pen = std::make_unique<PenObject>();
  pen->style = style;
  // A width of 0 or less becomes 1, the thin line that PixelLine draws.
  pen->width = std::max(1, width);
  // Wide pens draw solid, as on Windows.
  if (pen->width > 1 && style != PS_NULL) pen->style = PS_SOLID;
  pen->color = color & 0xFFFFFF;
  // The object table takes over ownership with the move; the caller gets just the handle.
  return static_cast<HPEN>(RegisterObject(std::move(pen)));
}

// The style is not set here, so this depends on a new BrushObject starting out as solid.
HBRUSH CreateSolidBrush(COLORREF color) {
  GDI_LOCK;
  auto brush = std::make_unique<BrushObject>();
  brush->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(RegisterObject(std::move(brush)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  GDI_LOCK;
  // The accepted range matches the cases of HatchBit, where an unknown hatch would have no lines
  // at all.
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  auto brush = std::make_unique<BrushObject>();
  brush->style = BS_HATCHED;
  brush->hatch = hatch;
  brush->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(RegisterObject(std::move(brush)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  GDI_LOCK;
  auto* b = ResolveAs<BitmapObject>(bitmap, GdiKind::kBitmap);
  if (b == nullptr) return nullptr;
  auto brush = std::make_unique<BrushObject>();
  brush->style = BS_PATTERN;
  // The brush gets its own copy of the pixels, so later drawing into the bitmap does not change
  // the brush.
  cairo_surface_t* copy = CreateArgbSurface(b->width, b->height);
  cairo_t* cr = cairo_create(copy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, b->surface.s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // The brush takes over the copy, which is why it is not destroyed here.
  brush->pattern.Reset(copy);
  // Remembered so that BrushColor can swap in the DC's text and background colours when it draws.
  brush->pattern_mono = b->bits_pixel == 1;
  return static_cast<HBRUSH>(RegisterObject(std::move(brush)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (brush == nullptr) return nullptr;
  // The meaning of lbHatch depends on the style: a hatch index for BS_HATCHED, a bitmap handle for
  // BS_PATTERN. The create functions take the lock themselves, so it is taken here for the null
  // brush alone.
  switch (brush->lbStyle) {
    case BS_SOLID:
      return CreateSolidBrush(brush->lbColor);
    case BS_HATCHED:
      return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
    case BS_PATTERN:
      return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_NULL: {
      GDI_LOCK;
      auto b = std::make_unique<BrushObject>();
      b->style = BS_NULL;
      return static_cast<HBRUSH>(RegisterObject(std::move(b)));
    }
    default:
      return nullptr;
  }
}

int SetROP2(HDC dc, int mode) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  // Valid modes start at 1, so 0 can serve as the failure value. A refused mode leaves the current
  // one in place.
  if (d == nullptr || mode < R2_BLACK || mode > R2_WHITE) return 0;
  int old = d->state.rop2;
  d->state.rop2 = mode;
  return old;
}

int GetROP2(HDC dc) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  return d == nullptr ? 0 : d->state.rop2;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return CLR_INVALID;
  double sx = x, sy = y;
  LogicalToSurface(d, &sx, &sy);
  int ix = RoundToPixel(sx), iy = RoundToPixel(sy);
  PixelAccess px(d);
  // A pixel outside the clip counts as unreadable, even if the surface has memory for it.
  if (px.data == nullptr || !px.Inside(ix, iy)) return CLR_INVALID;
  return FromPixel(OpaquePixel(*px.At(ix, iy)));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return CLR_INVALID;
  double sx = x, sy = y;
  LogicalToSurface(d, &sx, &sy);
  int ix = RoundToPixel(sx), iy = RoundToPixel(sy);
  PixelAccess px(d);
  if (px.data == nullptr || !px.Inside(ix, iy)) return CLR_INVALID;
  uint32_t v = IsMonoDc(d) ? ToMono(color) : ToPixel(color);
  *px.At(ix, iy) = 0xFF000000u | v;
  // Returns the colour really stored, which on a monochrome bitmap is black or white rather than
  // the one asked for.
  return FromPixel(v);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || rect == nullptr) return 0;
  BrushObject temp;
  BrushObject* b = BrushFor(d, brush, &temp);
  if (b == nullptr) return 0;
  FillLogical(d, b, *rect);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || rect == nullptr) return 0;
  BrushObject temp;
  BrushObject* b = BrushFor(d, brush, &temp);
  if (b == nullptr) return 0;
  RECT r = *rect;
  // An empty or reversed rectangle counts as success but draws nothing. Unlike in FillRect, the
  // corners are not swapped.
  if (r.right <= r.left || r.bottom <= r.top) return 1;
  // The four strips lie inside the rectangle: for (10, 10, 20, 15) they are rows 10 and 14 and
  // columns 10 and 19. They overlap at the corners, which does no harm because the brush is
  // copied, not combined.
  FillLogical(d, b, RECT{r.left, r.top, r.right, r.top + 1});
  FillLogical(d, b, RECT{r.left, r.bottom - 1, r.right, r.bottom});
  FillLogical(d, b, RECT{r.left, r.top, r.left + 1, r.bottom});
  FillLogical(d, b, RECT{r.right - 1, r.top, r.right, r.bottom});
  return 1;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  auto* r = ResolveAs<RegionObject>(region, GdiKind::kRegion);
  if (d == nullptr || r == nullptr) return FALSE;
  BrushObject temp;
  BrushObject* b = BrushFor(d, brush, &temp);
  if (b == nullptr) return FALSE;
  int n = cairo_region_num_rectangles(r->region);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t c;
    cairo_region_get_rectangle(r->region, i, &c);
    // Region coordinates are shifted by the DC origin alone and do not go through the logical
    // mapping.
    RECT s{c.x + d->origin.x, c.y + d->origin.y, c.x + c.width + d->origin.x,
           c.y + c.height + d->origin.y};
    PatternOp(d, b, s, 0xF0);
  }
  return TRUE;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || rect == nullptr) return FALSE;
  // 0x55 inverts the destination, so a second call on the same rectangle restores it.
  PatternOp(d, nullptr, LogicalRectToSurface(d, Normalised(*rect)), 0x55);
  return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return FALSE;
  // The index byte sits in bits 16 to 23. The test below compares the results for source 1 with
  // those for source 0: for PATCOPY, 0xF0, both sides give 0x30, so the source has no influence.
  uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
  // PatBlt has no source: operations that read one are refused.
  if (((code >> 2) & 0x33) != (code & 0x33)) return FALSE;
  RECT r = LogicalRectToSurface(d, RECT{x, y, x + width, y + height});
  PatternOp(d, CurrentBrush(d), r, code);
  return TRUE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
                int src_width, int src_height, DWORD rop) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dest);
  if (d == nullptr) return FALSE;
  uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
  // If the result changes with the source bit, the operation reads the source. For SRCCOPY, 0xCC,
  // the left side is 0x33 and the right side 0, so it does.
  bool uses_source = ((code >> 2) & 0x33) != (code & 0x33);
  DcObject* s = nullptr;
  // An operation such as BLACKNESS needs no source, so src is not looked up and may be null.
  if (uses_source) {
    s = ResolveDc(src);
    if (s == nullptr || src_width == 0 || src_height == 0) return FALSE;
  }
  RECT dr = LogicalRectToSurface(d, RECT{x, y, x + width, y + height});
  // The image is mirrored when exactly one of the two widths is negative. Two negative widths
  // cancel out, and heights work the same way.
  const bool flip_x = (width < 0) != (src_width < 0);
  const bool flip_y = (height < 0) != (src_height < 0);
  // The source pixels are read first, so a blit within one surface is safe.
  std::vector<uint32_t> source;
  int sw = 0, sh = 0, sx0 = 0, sy0 = 0;
  bool src_mono = false;
  COLORREF src_bk = 0;
  if (uses_source) {
    // The source rectangle goes through the source DC's own mapping, which may differ from that of
    // the destination.
    RECT sr = LogicalRectToSurface(s, RECT{src_x, src_y, src_x + src_width, src_y + src_height});
    sw = sr.right - sr.left;
    sh = sr.bottom - sr.top;
    sx0 = sr.left;
    sy0 = sr.top;
    if (sw <= 0 || sh <= 0) return FALSE;
    src_mono = IsMonoDc(s);
    src_bk = s->state.bk_color;
    cairo_surface_flush(s->surface.s);
    const unsigned char* data = cairo_image_surface_get_data(s->surface.s);
    int stride = cairo_image_surface_get_stride(s->surface.s);
    int w = cairo_image_surface_get_width(s->surface.s);
    int h = cairo_image_surface_get_height(s->surface.s);
    // Starts out white, so the parts of the source rectangle that lie outside its surface read as
    // white. The cast makes the product a size_t instead of an int.
    source.assign(static_cast<size_t>(sw) * sh, 0xFFFFFFFFu);
    for (int j = 0; j < sh; ++j) {
      int yy = sy0 + j;
      if (yy < 0 || yy >= h) continue;
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + yy * stride);
      for (int i = 0; i < sw; ++i) {
        int xx = sx0 + i;
        if (xx >= 0 && xx < w) source[static_cast<size_t>(j) * sw + i] = row[xx];
      }
    }
  }
  const bool dst_mono = IsMonoDc(d);
  // Monochrome sources are coloured with the destination's text and background colours, while the
  // opposite conversion below uses the source's background colour.
  const uint32_t text = ToPixel(d->state.text_color) & 0xFFFFFF;
  const uint32_t bk = ToPixel(d->state.bk_color) & 0xFFFFFF;
  BrushObject* brush = CurrentBrush(d);
  const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  PixelAccess px(d);
  px.ForEach(dr, [&](int px_x, int px_y, uint32_t* pixel) {
    uint32_t sv = 0;
    if (uses_source) {
      // Each destination pixel takes one source pixel, rounding down. With sw = 2 and dw = 4 the
      // columns 0 to 3 read 0, 0, 1, 1. The offset stays below dw, so the index stays below sw.
      int i = (px_x - dr.left) * sw / std::max(1, dw);
      int j = (px_y - dr.top) * sh / std::max(1, dh);
      // Mirroring is done after scaling, by counting from the far end: with sw = 2, column 0
      // becomes 1 and column 1 becomes 0.
      if (flip_x) i = sw - 1 - i;
      if (flip_y) j = sh - 1 - j;
      uint32_t raw = source[static_cast<size_t>(j) * sw + i];
      sv = OpaquePixel(raw) & 0xFFFFFF;
      if (dst_mono && !src_mono) {
        // Colour to monochrome: pixels in the source's background colour become white and the rest
        // black, which is how a mask is made from an image.
        sv = sv == (ToPixel(src_bk) & 0xFFFFFF) ? 0xFFFFFF : 0;
      } else if (src_mono && !dst_mono) {
        // Monochrome to colour: white takes the background colour and black the text colour.
        // Between two DCs of the same kind the pixels pass unchanged.
        sv = sv != 0 ? bk : text;
      }
    }
    uint32_t p = 0;
    // Pixels that the brush leaves alone enter the operation with pattern 0.
    if (brush != nullptr && !BrushColor(d, brush, px_x, px_y, &p)) p = 0;
    if (dst_mono) p = ToMono(FromPixel(p));
    uint32_t dv = *pixel & 0xFFFFFF;
    *pixel = 0xFF000000u | Rop3(code, p, sv, dv);
  });
  return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
            DWORD rop) {
  // Passing the same size for both sides makes this a special case of StretchBlt, which also takes
  // the lock.
  return StretchBlt(dest, x, y, width, height, src, src_x, src_y, width, height, rop);
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return FALSE;
  if (old != nullptr) *old = d->state.position;
  // The position is kept in logical coordinates and converted when a line is drawn, so a mapping
  // changed in between affects it.
  d->state.position = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, POINT* position) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || position == nullptr) return FALSE;
  *position = d->state.position;
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return FALSE;
  PenLine(d, d->state.position.x, d->state.position.y, x, y);
  // The position moves even if the pen draws nothing. The end pixel is left to the next LineTo,
  // which starts there.
  d->state.position = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || points == nullptr || count < 2) return FALSE;
  // The DC's current position is neither used nor moved here, unlike in LineTo.
  for (int i = 1; i < count; ++i) {
    PenLine(d, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
  }
  return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || points == nullptr || count < 2) return FALSE;
  BrushObject* brush = CurrentBrush(d);
  // One corner beyond Cairo's range rules out the fill as a whole. The outline is still attempted,
  // since thin lines are cut to the surface by ClipLongLine.
  bool fillable = true;
  for (int i = 0; i < count; ++i) {
    double px_x = points[i].x, px_y = points[i].y;
    LogicalToSurface(d, &px_x, &px_y);
    if (std::fabs(px_x) > kShapeLimit || std::fabs(px_y) > kShapeLimit) fillable = false;
  }
  if (fillable && brush != nullptr && brush->style == BS_SOLID) {
    cairo_t* cr = CreateCairo(d);
    for (int i = 0; i < count; ++i) {
      double px_x = points[i].x, px_y = points[i].y;
      LogicalToSurface(d, &px_x, &px_y);
      if (i == 0) {
        cairo_move_to(cr, px_x, px_y);
      } else {
        cairo_line_to(cr, px_x, px_y);
      }
    }
    cairo_close_path(cr);
    SetSourceColor(cr, brush->color);
    cairo_fill(cr);
    cairo_destroy(cr);
  }
  // The outline comes after the fill so that it lies on top. The remainder joins the last point to
  // the first: with three points the sides are 0-1, 1-2 and 2-0.
  for (int i = 0; i < count; ++i) {
    const POINT& a = points[i];
    const POINT& b = points[(i + 1) % count];
    PenLine(d, a.x, a.y, b.x, b.y);
  }
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return FALSE;
  RECT r = Normalised(RECT{left, top, right, bottom});
  PenObject* pen = CurrentPen(d);
  BrushObject* brush = CurrentBrush(d);
  if (!PenDraws(pen)) {
    // Without a pen the fill stops one pixel short on the right and bottom.
    FillLogical(d, brush, RECT{r.left, r.top, r.right - 1, r.bottom - 1});
    return TRUE;
  }
  // The outline lies within the rectangle, so the fill is inset by its width. For (0, 0, 10, 10)
  // and width 1 the fill covers pixels 1 to 8 and the outline lies on 0 and 9.
  int w = pen->width;
  FillLogical(d, brush, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w});
  if (w <= 1) {
    // The four lines run round the frame, and each starts on the pixel the one before left out. A
    // corner is thus drawn once, which matters with an XOR pen.
    PenLine(d, r.left, r.top, r.right - 1, r.top);
    PenLine(d, r.right - 1, r.top, r.right - 1, r.bottom - 1);
    PenLine(d, r.right - 1, r.bottom - 1, r.left, r.bottom - 1);
    PenLine(d, r.left, r.bottom - 1, r.left, r.top);
  } else {
    // A wide frame is filled as four bands in the pen's colour, which gives square corners where
    // stroked lines would have round ones.
    BrushObject pb;
    pb.color = pen->color;
    FillLogical(d, &pb, RECT{r.left, r.top, r.right, r.top + w});
    FillLogical(d, &pb, RECT{r.left, r.bottom - w, r.right, r.bottom});
    FillLogical(d, &pb, RECT{r.left, r.top, r.left + w, r.bottom});
    FillLogical(d, &pb, RECT{r.right - w, r.top, r.right, r.bottom});
  }
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return FALSE;
  // The shape's own corners (not held to the surface, which would change it).
  RECT n = Normalised(RECT{left, top, right, bottom});
  double x1 = n.left, y1 = n.top, x2 = n.right, y2 = n.bottom;
  LogicalToSurface(d, &x1, &y1);
  LogicalToSurface(d, &x2, &y2);
  // The mapping may turn an axis round, so the corners are put in order again after the
  // conversion.
  RECT r{RoundToPixel(std::min(x1, x2)), RoundToPixel(std::min(y1, y2)),
         RoundToPixel(std::max(x1, x2)), RoundToPixel(std::max(y1, y2))};
  if (r.left < -kShapeLimit || r.top < -kShapeLimit || r.right > kShapeLimit ||
      r.bottom > kShapeLimit) {
    return FALSE;
  }
  double w = r.right - r.left, h = r.bottom - r.top;
  // A shape less than a pixel wide or high counts as drawn.
  if (w < 1 || h < 1) return TRUE;
  PenObject* pen = CurrentPen(d);
  BrushObject* brush = CurrentBrush(d);
  cairo_t* cr = CreateCairo(d);
  cairo_save(cr);
  cairo_translate(cr, r.left + w / 2, r.top + h / 2);
  // The radius is half a pixel short so that a 1-pixel outline stays inside the box. For a width
  // of 10 from 0 the centre is 5 and the radius 4.5, so the path runs from 0.5 to 9.5 and its
  // stroke from 0 to 10.
  cairo_scale(cr, (w - 1) / 2, (h - 1) / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // The scaling is undone before stroking, or the pen width would be stretched with the circle.
  // The path survives, as it is not part of the saved state.
  cairo_restore(cr);
  if (brush != nullptr && brush->style == BS_SOLID) {
    SetSourceColor(cr, brush->color);
    // The path is kept for the outline, which is stroked over the edge of the fill.
    cairo_fill_preserve(cr);
  }
  if (PenDraws(pen)) {
    SetSourceColor(cr, pen->color);
    cairo_set_line_width(cr, pen->width);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  cairo_destroy(cr);
  return TRUE;
}

namespace {

// The fields hold COLOR_ indices, which FillSys turns into colours, not colours themselves.
struct EdgeColors {
  int top_left;
  int bottom_right;
};

void EdgeLine(DcObject* d, RECT* r, UINT flags, EdgeColors c) {
  // A rectangle used up by an earlier ring gets no further lines.
  if (r->right <= r->left || r->bottom <= r->top) return;
  RECT box = *r;
  // Top-left first, one pixel short, then bottom-right over the full side.
  if (flags & BF_TOP) FillSys(d, RECT{box.left, box.top, box.right - 1, box.top + 1}, c.top_left);
  if (flags & BF_LEFT) FillSys(d, RECT{box.left, box.top, box.left + 1, box.bottom - 1}, c.top_left);
  if (flags & BF_BOTTOM) {
    FillSys(d, RECT{box.left, box.bottom - 1, box.right, box.bottom}, c.bottom_right);
  }
  if (flags & BF_RIGHT) {
    FillSys(d, RECT{box.right - 1, box.top, box.right, box.bottom}, c.bottom_right);
  }
  // The rectangle shrinks just on the sides that were drawn, so the next ring or the middle fill
  // touches this one directly and reaches the border on the open sides.
  if (flags & BF_TOP) ++r->top;
  if (flags & BF_LEFT) ++r->left;
  if (flags & BF_BOTTOM) --r->bottom;
  if (flags & BF_RIGHT) --r->right;
}

}  // namespace

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || rect == nullptr || (flags & BF_DIAGONAL)) return FALSE;
  // The work is done on a copy, so the caller's rectangle stays unchanged unless BF_ADJUST asks
  // for the remaining inner area.
  RECT r = *rect;
  UINT outer = edge & BDR_OUTER;
  UINT inner = edge & BDR_INNER;
  EdgeColors oc{}, ic{};
  // BF_MONO takes precedence over BF_FLAT, and both ignore whether the edge is raised or sunken.
  if (flags & BF_MONO) {
    oc = {COLOR_WINDOWFRAME, COLOR_WINDOWFRAME};
    ic = {COLOR_WINDOW, COLOR_WINDOW};
  } else if (flags & BF_FLAT) {
    oc = {COLOR_BTNSHADOW, COLOR_BTNSHADOW};
    ic = {COLOR_BTNFACE, COLOR_BTNFACE};
  } else {
    if (outer & BDR_RAISEDOUTER) oc = {COLOR_3DLIGHT, COLOR_3DDKSHADOW};
    if (outer & BDR_SUNKENOUTER) oc = {COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT};
    if (inner & BDR_RAISEDINNER) ic = {COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW};
    if (inner & BDR_SUNKENINNER) ic = {COLOR_3DDKSHADOW, COLOR_3DLIGHT};
    // A soft edge trades the top-left colours of the two rings: a raised one gets the highlight
    // outside and the lighter grey inside.
    if (flags & BF_SOFT) std::swap(oc.top_left, ic.top_left);
  }
  // The outer ring must come first, because EdgeLine shrinks r for the inner one. With both rings
  // on all four sides, (0, 0, 10, 10) becomes (1, 1, 9, 9) and then (2, 2, 8, 8).
  if (outer != 0) EdgeLine(d, &r, flags, oc);
  if (inner != 0) EdgeLine(d, &r, flags, ic);
  if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top) {
    FillSys(d, r, (flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE);
  }
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || rect == nullptr) return FALSE;
  RECT s = LogicalRectToSurface(d, Normalised(*rect));
  if (s.right <= s.left || s.bottom <= s.top) return TRUE;
  PixelAccess px(d);
  auto invert = [&](int x, int y, uint32_t* pixel) {
    // Every other pixel of the frame, on the surface's own checkerboard so
    // that a second call inverts exactly the same pixels.
    if (((x + y) & 1) == 0) *pixel = 0xFF000000u | (~*pixel & 0xFFFFFF);
  };
  // The strips must not share a pixel, or it would be inverted twice and look untouched. The top
  // and bottom rows take the corners, and the sides run between them.
  px.ForEach(RECT{s.left, s.top, s.right, s.top + 1}, invert);
  // With a height of 1 the bottom row is the top row, which is already done.
  if (s.bottom - s.top > 1) px.ForEach(RECT{s.left, s.bottom - 1, s.right, s.bottom}, invert);
  if (s.bottom - s.top > 2) {
    px.ForEach(RECT{s.left, s.top + 1, s.left + 1, s.bottom - 1}, invert);
    // With a width of 1 the right side is the left side, so it is left out for the same reason.
    if (s.right - s.left > 1) px.ForEach(RECT{s.right - 1, s.top + 1, s.right, s.bottom - 1}, invert);
  }
  return TRUE;
}

}  // namespace platform::ui
