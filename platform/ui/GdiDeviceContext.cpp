// Device contexts: surface and memory DCs, saved states, mapping modes and
// world transforms, regions and clipping, device capabilities.
#include <algorithm>
#include <cmath>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/GdiInternal.h"

namespace platform::ui::detail {

namespace {

// Read and written under GdiLock. GetDeviceCaps answers from this value for each DC it resolves,
// so a memory DC reports the screen's size and not its bitmap's.
SIZE g_screen{1024, 768};
RECT g_work_area{0, 0, 1024, 768};

// A null region means that no clip is set, and that meaning has to survive the copy, so null is
// passed through instead of becoming an empty region, which would clip everything away.
cairo_region_t* CopyRegion(const cairo_region_t* r) {
  return r == nullptr ? nullptr : cairo_region_copy(r);
}

// Builds the matrix from logical units to the DC's own device units. The DC's origin on its
// surface is not part of it; LogicalToSurface adds that afterwards, while LPtoDP leaves it out.
cairo_matrix_t LogicalToDeviceMatrix(const DcState& s) {
  // A zero window extent is divided as 1, so the scale stays finite.
  double sx = static_cast<double>(s.viewport_ext.cx) / (s.window_ext.cx == 0 ? 1 : s.window_ext.cx);
  double sy = static_cast<double>(s.viewport_ext.cy) / (s.window_ext.cy == 0 ? 1 : s.window_ext.cy);
  if (s.map_mode == MM_TEXT) {
    sx = 1;
    sy = 1;
  } else if (s.map_mode == MM_ISOTROPIC) {
    // The smaller scale holds in both directions; the signs stay.
    double m = std::min(std::fabs(sx), std::fabs(sy));
    // With a window of 100 by 100 and a viewport of 200 by -300 the scales are 2 and -3. The
    // smaller size is 2, so they become 2 and -2 and the y axis stays flipped.
    sx = std::copysign(m, sx);
    sy = std::copysign(m, sy);
  }
  cairo_matrix_t page;
  // This is (x - window_org) * scale + viewport_org with the constant part worked out. With
  // window_org 10, viewport_org 5 and scale 2, the offset is 5 - 20 = -15, so logical 10 lands on
  // 5.
  cairo_matrix_init(&page, sx, 0, 0, sy, s.viewport_org.x - s.window_org.x * sx,
                    s.viewport_org.y - s.window_org.y * sy);
  // The world transform counts only in the advanced mode. SetGraphicsMode refuses to leave that
  // mode unless the transform is the identity, so skipping it here does not shift the mapping.
  if (s.graphics_mode != GM_ADVANCED) return page;
  cairo_matrix_t world;
  cairo_matrix_init(&world, s.world.eM11, s.world.eM12, s.world.eM21, s.world.eM22, s.world.eDx,
                    s.world.eDy);
  cairo_matrix_t result;
  // Cairo applies the first operand first: points go through the world transform and then the page
  // mapping. Swapping the two would scale the world offsets wrongly.
  cairo_matrix_multiply(&result, &world, &page);
  return result;
}

LONG RoundCoord(double v) { return RoundToPixel(v); }

// Classifies by the number of rectangles Cairo keeps: none, one or several. Two separate
// rectangles, or an L shape, are therefore COMPLEXREGION.
int RegionType(const cairo_region_t* r) {
  if (r == nullptr || cairo_region_is_empty(r)) return NULLREGION;
  return cairo_region_num_rectangles(r) == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Takes over base_clip without copying it, so the caller must not destroy the region afterwards.
// The surface is different: the DC takes its own reference and the caller keeps theirs.
DcObject* NewDc(cairo_surface_t* surface, POINT origin, cairo_region_t* base_clip, bool memory) {
  EnsureStockObjects();
  auto dc = std::make_unique<DcObject>();
  dc->memory = memory;
  cairo_surface_reference(surface);
  dc->surface.Reset(surface);
  dc->origin = origin;
  dc->base_clip = base_clip;
  // The raw pointer has to be taken before the move, which empties dc.
  DcObject* raw = dc.get();
  if (RegisterObject(std::move(dc)) == nullptr) return nullptr;
  raw->state.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  raw->state.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  raw->state.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  // Each Select here is paired with a Deselect in DeselectState, when the state is dropped by
  // RestoreDC or FreeDc.
  Select(ResolveAny(raw->state.pen));
  Select(ResolveAny(raw->state.brush));
  Select(ResolveAny(raw->state.font));
  return raw;
}

// Gives back what one state holds: its three selections and its clip region. Each state must own
// its clip alone, since the region is destroyed here. Clearing the pointer afterwards keeps a
// second call from destroying it again.
void DeselectState(DcState& s) {
  Deselect(s.pen);
  Deselect(s.brush);
  Deselect(s.font);
  if (s.clip != nullptr) cairo_region_destroy(s.clip);
  s.clip = nullptr;
}

// Saved states hold selections and clips of their own, so they are given up along with the current
// one. All of this must come before ReleaseObject, after which dc may no longer be used.
void FreeDc(DcObject* dc) {
  DeselectState(dc->state);
  for (DcState& s : dc->saved) DeselectState(s);
  dc->saved.clear();
  if (dc->bitmap != nullptr) {
    if (auto* b = static_cast<BitmapObject*>(ResolveSelected(dc->bitmap, GdiKind::kBitmap))) {
      // The stock bitmap can sit in many memory DCs at once, so it has no single owner to clear;
      // other bitmaps are marked as free to be selected again.
      if (!b->stock) b->selected_in = nullptr;
    }
    Deselect(dc->bitmap);
    dc->bitmap = nullptr;
  }
  ReleaseObject(dc);
}

// Made on first use and then shared by all memory DCs. It reports one bit per pixel, as the
// default bitmap of a Windows memory DC does, although the surface behind it is 32-bit.
HBITMAP StockBitmap() {
  static HBITMAP stock = [] {
    auto b = std::make_unique<BitmapObject>();
    b->surface.Reset(CreateArgbSurface(1, 1));
    b->width = 1;
    b->height = 1;
    b->bits_pixel = 1;
    b->stock = true;
    return static_cast<HBITMAP>(RegisterObject(std::move(b)));
  }();
  return stock;
}

}  // namespace

// Stores both values under one lock, so no reader sees a half-written size or rectangle. The mutex
// is recursive: a thread that already holds it can call these functions.
void SetScreenMetrics(SIZE screen, RECT work_area) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  g_screen = screen;
  g_work_area = work_area;
}

SIZE ScreenSize() {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  return g_screen;
}

RECT WorkArea() {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  return g_work_area;
}

// Wraps an image surface in a DC. The origin is where the DC's device point (0, 0) lies on the
// surface, while clip is given in surface pixels and is not moved by the origin. Returns null for
// a null surface, another surface type or an unsupported pixel format.
HDC CreateSurfaceDC(cairo_surface_t* surface, POINT origin, RECT clip) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    return nullptr;
  }
  // The raster operations work on 32-bit pixels.
  cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return nullptr;
  cairo_rectangle_int_t all{0, 0, cairo_image_surface_get_width(surface),
                            cairo_image_surface_get_height(surface)};
  int left = ClampCoord(clip.left), top = ClampCoord(clip.top);
  // A clip whose right edge lies left of its left edge gives width 0, so nothing can be drawn; the
  // edges are not swapped as in ToCairoRect.
  cairo_rectangle_int_t want{left, top, std::max(0, ClampCoord(clip.right) - left),
                             std::max(0, ClampCoord(clip.bottom) - top)};
  cairo_region_t* base = cairo_region_create_rectangle(&all);
  // Keeps the base clip inside the surface: on a surface 100 wide, a clip from 80 to 200 becomes
  // 80 to 100.
  cairo_region_intersect_rectangle(base, &want);
  DcObject* dc = NewDc(surface, origin, base, false);
  return dc == nullptr ? nullptr : static_cast<HDC>(dc->handle);
}

// Frees only DCs made by CreateSurfaceDC; a memory DC or an unknown handle is left alone. DeleteDC
// takes both kinds.
void DeleteSurfaceDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || d->memory) return;
  FreeDc(d);
}

void LogicalToSurface(const DcObject* dc, double* x, double* y) {
  cairo_matrix_t m = LogicalToDeviceMatrix(dc->state);
  cairo_matrix_transform_point(&m, x, y);
  *x += dc->origin.x;
  *y += dc->origin.y;
}

// Undoes LogicalToSurface in reverse order, first the origin and then the matrix. The inversion is
// tried before x and y are touched, so they keep their values when it returns false.
bool SurfaceToLogical(const DcObject* dc, double* x, double* y) {
  cairo_matrix_t m = LogicalToDeviceMatrix(dc->state);
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
  *x -= dc->origin.x;
  *y -= dc->origin.y;
  cairo_matrix_transform_point(&m, x, y);
  return true;
}

// Maps two opposite corners and sorts the results, since a negative scale, as in the metric modes,
// swaps top and bottom.
RECT LogicalRectToSurface(const DcObject* dc, const RECT& r) {
  double x1 = r.left, y1 = r.top, x2 = r.right, y2 = r.bottom;
  LogicalToSurface(dc, &x1, &y1);
  LogicalToSurface(dc, &x2, &y2);
  // Nothing beyond the surface's edges matters for drawing or clipping on
  // it, and Cairo's fixed-point coordinates do not reach far beyond them.
  const int w = cairo_image_surface_get_width(dc->surface.s);
  const int h = cairo_image_surface_get_height(dc->surface.s);
  // On a surface 100 wide, a mapped edge at 5000 is held at 116. The margin of 16 keeps such an
  // edge outside the surface, so a rectangle that covered the whole surface still does.
  auto hold = [](LONG v, int limit) { return std::clamp<LONG>(v, -16, limit + 16); };
  RECT out{hold(RoundCoord(std::min(x1, x2)), w), hold(RoundCoord(std::min(y1, y2)), h),
           hold(RoundCoord(std::max(x1, x2)), w), hold(RoundCoord(std::max(y1, y2)), h)};
  return out;
}

// Works in surface pixels, where both the base clip and the state's clip are kept. Returns a new
// region that the caller must destroy; with no clip set it is just the base clip.
cairo_region_t* EffectiveClip(const DcObject* dc) {
  cairo_region_t* r = cairo_region_copy(dc->base_clip);
  if (dc->state.clip != nullptr) cairo_region_intersect(r, dc->state.clip);
  return r;
}

// Returns a context already clipped for this DC, which the caller must destroy. No transform is
// set on it, so coordinates given to it are surface pixels, such as LogicalToSurface produces.
cairo_t* CreateCairo(DcObject* dc) {
  cairo_t* cr = cairo_create(dc->surface.s);
  cairo_region_t* clip = EffectiveClip(dc);
  int n = cairo_region_num_rectangles(clip);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(clip, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  // All rectangles form one path, so the clip is their union. If there are none, the path is empty
  // and Cairo then clips out all drawing, which is what an empty clip calls for.
  cairo_clip(cr);
  cairo_region_destroy(clip);
  // Without antialiasing a pixel is either covered or not, so edges do not blend with what lies
  // beneath.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

void SetSourceColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// A width or height below 1 is raised to 1, so a request for 0 by 0 gives a 1 by 1 surface. The
// caller owns the result. Cairo reports failure through the surface's status and does not return
// null.
cairo_surface_t* CreateArgbSurface(int width, int height) {
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
  return s;
}

}  // namespace platform::ui::detail

namespace platform::ui {

using namespace detail;

#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdi_lock_(GdiLock())

// The DC passed in plays no part. Every new memory DC starts on the shared 1 by 1 stock bitmap,
// with a base clip of that one pixel.
HDC CreateCompatibleDC(HDC) {
  GDI_LOCK;
  HBITMAP stock = StockBitmap();
  auto* bitmap = ResolveAs<BitmapObject>(stock, GdiKind::kBitmap);
  cairo_rectangle_int_t all{0, 0, 1, 1};
  DcObject* dc = NewDc(bitmap->surface.s, POINT{}, cairo_region_create_rectangle(&all), true);
  if (dc == nullptr) return nullptr;
  dc->bitmap = stock;
  Select(bitmap);
  return static_cast<HDC>(dc->handle);
}

BOOL DeleteDC(HDC dc) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return FALSE;
  FreeDc(d);
  return TRUE;
}

// Pushes a copy of the state and returns the new depth, which is the level RestoreDC accepts. The
// bitmap, origin and base clip belong to the DC and not to its state, so they are not saved.
// Returns 0 on a bad handle.
int SaveDC(HDC dc) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return 0;
  DcState copy = d->state;
  // The struct copy only duplicates the pointer. Without a region of its own, the saved state and
  // the current one would both destroy the same clip.
  copy.clip = CopyRegion(d->state.clip);
  // The copy counts as a further holder of the pen, brush and font, because DeselectState will
  // later run once for it and once for the current state.
  Select(ResolveSelected(copy.pen, GdiKind::kPen));
  Select(ResolveSelected(copy.brush, GdiKind::kBrush));
  Select(ResolveSelected(copy.font, GdiKind::kFont));
  d->saved.push_back(copy);
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return FALSE;
  int depth = static_cast<int>(d->saved.size());
  // Negative values count back from the newest: with three states saved, -1 means level 3 and -3
  // means level 1. Zero gives level 0 and fails the check below, before anything has changed.
  int level = saved < 0 ? depth + 1 + saved : saved;
  if (level < 1 || level > depth) return FALSE;
  DeselectState(d->state);
  // States above the wanted level are dropped for good. Restoring level 1 of 3 discards 3 and 2,
  // then takes 1 and leaves the stack empty.
  while (static_cast<int>(d->saved.size()) > level) {
    DeselectState(d->saved.back());
    d->saved.pop_back();
  }
  d->state = d->saved.back();  // takes over the saved selections and clip
  // Popped without DeselectState, since the current state now holds that clip and those
  // selections; releasing them here would leave it with a destroyed region.
  d->saved.pop_back();
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  GDI_LOCK;
  if (ResolveDc(dc) == nullptr) return 0;
  switch (index) {
    case DRIVERVERSION:
      return 0x4000;
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case HORZRES:
      return g_screen.cx;
    case VERTRES:
      return g_screen.cy;
    case HORZSIZE:
      // Millimetres at 96 dots per inch: 1024 * 25.4 / 96 is 270.9, reported as 271.
      return static_cast<int>(std::lround(g_screen.cx * 25.4 / 96));
    case VERTSIZE:
      return static_cast<int>(std::lround(g_screen.cy * 25.4 / 96));
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case NUMCOLORS:
      // The Windows answer for displays with more than 8 bits per pixel, where the colors are not
      // counted.
      return -1;
    case RASTERCAPS:
      return 0x7E99;  // RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP and the rest of a display
    case ASPECTX:
    case ASPECTY:
      return 36;
    case ASPECTXY:
      // The diagonal that goes with the two aspects of 36: the square root of 36 * 36 + 36 * 36 is
      // about 50.9.
      return 51;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case SIZEPALETTE:
      return 0;
    default:
      return 0;
  }
}

// Returns the previous mode, or 0 for a bad handle or a mode out of range. The fixed modes
// overwrite both extents; the origins are left as they were.
int SetMapMode(HDC dc, int mode) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  int old = d->state.map_mode;
  DcState& s = d->state;
  s.map_mode = mode;
  // Sets one inch of logical units against 96 pixels. In MM_LOMETRIC 254 units make an inch, so x
  // = 254 maps to 96, while y = 254 maps to -96 because y grows upwards in these modes.
  auto metric = [&](int units_per_inch) {
    s.window_ext = SIZE{units_per_inch, units_per_inch};
    s.viewport_ext = SIZE{96, -96};
  };
  switch (mode) {
    case MM_TEXT:
      s.window_ext = SIZE{1, 1};
      s.viewport_ext = SIZE{1, 1};
      break;
    case MM_LOMETRIC:
      metric(254);
      break;
    case MM_HIMETRIC:
      metric(2540);
      break;
    case MM_LOENGLISH:
      metric(100);
      break;
    case MM_HIENGLISH:
      metric(1000);
      break;
    case MM_TWIPS:
      metric(1440);
      break;
    default:
      break;  // the isotropic modes keep the extents they had
  }
  return old;
}

int GetMapMode(HDC dc) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  return d == nullptr ? 0 : d->state.map_mode;
}

namespace {

// Shared by the viewport, window and brush origin setters; the member pointer picks the field. The
// old value is written out before the change, so callers can put it back later.
BOOL SetOrigin(HDC dc, POINT DcState::*field, int x, int y, bool offset, POINT* old) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return FALSE;
  POINT& p = d->state.*field;
  if (old != nullptr) *old = p;
  if (offset) {
    p.x += x;
    p.y += y;
  } else {
    p.x = x;
    p.y = y;
  }
  return TRUE;
}

BOOL SetExtent(HDC dc, SIZE DcState::*field, int x, int y, SIZE* old) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return FALSE;
  SIZE& e = d->state.*field;
  if (old != nullptr) *old = e;
  // Extents only change in the isotropic modes, as on Windows.
  if (d->state.map_mode != MM_ISOTROPIC && d->state.map_mode != MM_ANISOTROPIC) return TRUE;
  // A zero extent would flatten an axis and leave a matrix that cannot be inverted, or one that
  // cannot be scaled by division.
  if (x == 0 || y == 0) return FALSE;
  e = SIZE{x, y};
  return TRUE;
}

}  // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
  return SetOrigin(dc, &DcState::viewport_org, x, y, false, old);
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old) {
  return SetOrigin(dc, &DcState::viewport_org, dx, dy, true, old);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
  return SetOrigin(dc, &DcState::window_org, x, y, false, old);
}
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* old) {
  return SetOrigin(dc, &DcState::window_org, dx, dy, true, old);
}
BOOL GetViewportOrgEx(HDC dc, POINT* org) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || org == nullptr) return FALSE;
  *org = d->state.viewport_org;
  return TRUE;
}
BOOL GetWindowOrgEx(HDC dc, POINT* org) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || org == nullptr) return FALSE;
  *org = d->state.window_org;
  return TRUE;
}
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* old) {
  return SetExtent(dc, &DcState::viewport_ext, x, y, old);
}
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* old) {
  return SetExtent(dc, &DcState::window_ext, x, y, old);
}

int SetGraphicsMode(HDC dc, int mode) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
  int old = d->state.graphics_mode;
  // Leaving the advanced mode needs an identity transform, as on Windows.
  const XFORM& w = d->state.world;
  // Compared exactly, with no tolerance. A caller that has changed the transform must first reset
  // it, for example through ModifyWorldTransform with MWT_IDENTITY.
  if (mode == GM_COMPATIBLE &&
      !(w.eM11 == 1 && w.eM12 == 0 && w.eM21 == 0 && w.eM22 == 1 && w.eDx == 0 && w.eDy == 0)) {
    return 0;
  }
  d->state.graphics_mode = mode;
  return old;
}

int GetGraphicsMode(HDC dc) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  return d == nullptr ? 0 : d->state.graphics_mode;
}

BOOL SetWorldTransform(HDC dc, const XFORM* xform) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || xform == nullptr || d->state.graphics_mode != GM_ADVANCED) return FALSE;
  // A zero determinant squashes the plane onto a line or point and has no inverse, which DPtoLP
  // and SurfaceToLogical need. The factors 1, 2, 2, 4 are refused, as 1 * 4 - 2 * 2 is 0.
  if (xform->eM11 * xform->eM22 - xform->eM12 * xform->eM21 == 0) return FALSE;
  d->state.world = *xform;
  return TRUE;
}

BOOL GetWorldTransform(HDC dc, XFORM* xform) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || xform == nullptr) return FALSE;
  *xform = d->state.world;
  return TRUE;
}

BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || d->state.graphics_mode != GM_ADVANCED) return FALSE;
  if (mode == MWT_IDENTITY) {
    d->state.world = XFORM{};
    return TRUE;
  }
  if (xform == nullptr || (mode != MWT_LEFTMULTIPLY && mode != MWT_RIGHTMULTIPLY)) return FALSE;
  // The left operand acts on points first. With a world that moves x by 10 and an xform that
  // doubles it, MWT_LEFTMULTIPLY gives 2x + 10 and MWT_RIGHTMULTIPLY gives 2x + 20.
  const XFORM& a = mode == MWT_LEFTMULTIPLY ? *xform : d->state.world;
  const XFORM& b = mode == MWT_LEFTMULTIPLY ? d->state.world : *xform;
  // One of a and b refers to the DC's own transform, so the product is built apart; writing in
  // place would feed changed factors into the later lines.
  XFORM r;
  r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
  r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
  r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
  r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
  r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
  r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
  d->state.world = r;
  return TRUE;
}

// Inverts the mapping once for the whole array, and does so before touching a point, so a failure
// leaves them all unchanged. In MM_LOENGLISH, device (96, 96) becomes logical (100, -100).
BOOL DPtoLP(HDC dc, POINT* points, int count) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || (points == nullptr && count > 0)) return FALSE;
  cairo_matrix_t m = LogicalToDeviceMatrix(d->state);
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return FALSE;
  for (int i = 0; i < count; ++i) {
    double x = points[i].x, y = points[i].y;
    cairo_matrix_transform_point(&m, &x, &y);
    points[i].x = RoundCoord(x);
    points[i].y = RoundCoord(y);
  }
  return TRUE;
}

// Results are relative to the DC and do not include its origin on the surface. They are rounded to
// whole units, so a trip through DPtoLP and back need not return the exact start.
BOOL LPtoDP(HDC dc, POINT* points, int count) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || (points == nullptr && count > 0)) return FALSE;
  cairo_matrix_t m = LogicalToDeviceMatrix(d->state);
  for (int i = 0; i < count; ++i) {
    double x = points[i].x, y = points[i].y;
    cairo_matrix_transform_point(&m, &x, &y);
    points[i].x = RoundCoord(x);
    points[i].y = RoundCoord(y);
  }
  return TRUE;
}

// The brush origin is kept in the state, so SaveDC and RestoreDC cover it, but it takes no part in
// the coordinate mapping.
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old) {
  return SetOrigin(dc, &DcState::brush_org, x, y, false, old);
}

// --- Regions ----------------------------------------------------------------

namespace {

// Accepts the edges in either order: left 10 and right 4 give x = 4 and width 6. The edges are
// clamped before the subtraction, so the size is measured between the clamped values.
cairo_rectangle_int_t ToCairoRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  int l = ClampCoord(std::min(left, right)), r = ClampCoord(std::max(left, right));
  int t = ClampCoord(std::min(top, bottom)), b = ClampCoord(std::max(top, bottom));
  return cairo_rectangle_int_t{l, t, r - l, b - t};
}

RegionObject* ResolveRegion(HRGN r) { return ResolveAs<RegionObject>(r, GdiKind::kRegion); }

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  GDI_LOCK;
  auto region = std::make_unique<RegionObject>();
  cairo_rectangle_int_t r = ToCairoRect(left, top, right, bottom);
  region->region = cairo_region_create_rectangle(&r);
  return static_cast<HRGN>(RegisterObject(std::move(region)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (rect == nullptr) return nullptr;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  GDI_LOCK;
  RegionObject* r = ResolveRegion(region);
  if (r == nullptr) return FALSE;
  // The old region is freed only once the handle has resolved; the handle itself stays valid and
  // now stands for the new rectangle.
  cairo_region_destroy(r->region);
  cairo_rectangle_int_t c = ToCairoRect(left, top, right, bottom);
  r->region = cairo_region_create_rectangle(&c);
  return TRUE;
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  GDI_LOCK;
  RegionObject* d = ResolveRegion(dest);
  RegionObject* a = ResolveRegion(src1);
  // RGN_COPY has no use for src2, so callers may pass null there; pointing b at a lets the shared
  // check below pass.
  RegionObject* b = mode == RGN_COPY ? a : ResolveRegion(src2);
  if (d == nullptr || a == nullptr || b == nullptr) return ERROR;
  // The work is done on a copy, and dest's old region is freed only at the end. This lets dest be
  // the same region as src1 or src2, and leaves it unchanged when the mode is unknown.
  cairo_region_t* result = cairo_region_copy(a->region);
  switch (mode) {
    case RGN_AND:
      cairo_region_intersect(result, b->region);
      break;
    case RGN_OR:
      cairo_region_union(result, b->region);
      break;
    case RGN_XOR:
      cairo_region_xor(result, b->region);
      break;
    case RGN_DIFF:
      cairo_region_subtract(result, b->region);
      break;
    case RGN_COPY:
      break;
    default:
      cairo_region_destroy(result);
      return ERROR;
  }
  cairo_region_destroy(d->region);
  d->region = result;
  return RegionType(result);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  GDI_LOCK;
  RegionObject* r = ResolveRegion(region);
  if (r == nullptr) return ERROR;
  cairo_region_translate(r->region, dx, dy);
  return RegionType(r->region);
}

int GetRgnBox(HRGN region, RECT* rect) {
  GDI_LOCK;
  RegionObject* r = ResolveRegion(region);
  if (r == nullptr || rect == nullptr) return ERROR;
  cairo_rectangle_int_t e;
  cairo_region_get_extents(r->region, &e);
  *rect = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  return RegionType(r->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  GDI_LOCK;
  RegionObject* r = ResolveRegion(region);
  // The right and bottom edges lie outside: a region from 0 to 10 contains x = 9 but not x = 10. A
  // bad handle gives FALSE.
  return r != nullptr && cairo_region_contains_point(r->region, x, y) ? TRUE : FALSE;
}

// Replaces the clip with a copy, so the caller still owns the region passed in. A null region
// removes the clip and leaves only the DC's base clip. The result describes both clips combined,
// not the region alone.
int SelectClipRgn(HDC dc, HRGN region) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return ERROR;
  cairo_region_t* clip = nullptr;
  if (region != nullptr) {
    RegionObject* r = ResolveRegion(region);
    // Leaves before the current clip is freed, so a bad region handle changes nothing.
    if (r == nullptr) return ERROR;
    clip = cairo_region_copy(r->region);
    // The region is in device units and is only moved by the DC's origin; the mapping mode and
    // world transform are not applied to it, unlike the rectangle in IntersectClipRect.
    cairo_region_translate(clip, d->origin.x, d->origin.y);
  }
  if (d->state.clip != nullptr) cairo_region_destroy(d->state.clip);
  d->state.clip = clip;
  cairo_region_t* effective = EffectiveClip(d);
  int type = RegionType(effective);
  cairo_region_destroy(effective);
  return type;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return ERROR;
  // The rectangle is in logical units and comes back in surface pixels with the origin already
  // added, so it can be combined with the stored clip directly.
  RECT s = LogicalRectToSurface(d, RECT{left, top, right, bottom});
  cairo_rectangle_int_t r = ToCairoRect(s.left, s.top, s.right, s.bottom);
  if (d->state.clip == nullptr) {
    // No clip means no limit, so the intersection is the rectangle itself.
    d->state.clip = cairo_region_create_rectangle(&r);
  } else {
    cairo_region_intersect_rectangle(d->state.clip, &r);
  }
  cairo_region_t* effective = EffectiveClip(d);
  int type = RegionType(effective);
  cairo_region_destroy(effective);
  return type;
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return ERROR;
  RECT s = LogicalRectToSurface(d, RECT{left, top, right, bottom});
  cairo_rectangle_int_t r = ToCairoRect(s.left, s.top, s.right, s.bottom);
  if (d->state.clip == nullptr) {
    // Everything but the rectangle: the DC's own bounds apply on top of it.
    cairo_rectangle_int_t everything{-(1 << 24), -(1 << 24), 1 << 25, 1 << 25};
    // The subtraction needs a region to start from. This one runs from -16777216 to 16777216 on
    // both axes, far beyond the range LogicalRectToSurface returns for ordinary surfaces.
    d->state.clip = cairo_region_create_rectangle(&everything);
  }
  cairo_region_subtract_rectangle(d->state.clip, &r);
  cairo_region_t* effective = EffectiveClip(d);
  int type = RegionType(effective);
  cairo_region_destroy(effective);
  return type;
}

// Reports the bounds of the combined clip in logical units, so the answer changes with the mapping
// even when the clip does not. For a complex clip the box also covers the gaps between its parts.
int GetClipBox(HDC dc, RECT* rect) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || rect == nullptr) return ERROR;
  cairo_region_t* effective = EffectiveClip(d);
  cairo_rectangle_int_t e;
  cairo_region_get_extents(effective, &e);
  int type = RegionType(effective);
  cairo_region_destroy(effective);
  double x1 = e.x, y1 = e.y, x2 = e.x + e.width, y2 = e.y + e.height;
  SurfaceToLogical(d, &x1, &y1);
  SurfaceToLogical(d, &x2, &y2);
  *rect = RECT{RoundCoord(std::min(x1, x2)), RoundCoord(std::min(y1, y2)),
               RoundCoord(std::max(x1, x2)), RoundCoord(std::max(y1, y2))};
  return type;
}

}  // namespace platform::ui
