// The drawing objects behind the GDI handles. Internal to the window layer.
//
// Every drawing handle (DC, pen, brush, font, bitmap, region, icon, image
// list) is a slot in one table together with a generation count and its
// kind, packed in the pointer-sized handle: a handle whose object is gone,
// or a handle of another kind, resolves to nullptr and the call fails.
//
// Thread contract: the table and every object in it are guarded by one
// recursive lock, GdiLock(); each public call holds it for its whole run.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Gdi.h"

namespace platform::ui::detail {

std::recursive_mutex& GdiLock();

enum class GdiKind : uint8_t {
  kNone = 0,
  kDc = 1,
  kPen = 2,
  kBrush = 3,
  kFont = 4,
  kBitmap = 5,
  kRegion = 6,
  kIcon = 7,
  kImageList = 8,
};

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  GdiKind kind;
  void* handle = nullptr;   // the handle this object is known by
  bool stock = false;       // stock and system objects are never freed
  int selected = 0;         // how many DCs have it selected
  bool delete_pending = false;  // DeleteObject while selected: freed when deselected
};

// Owns a Cairo surface reference.
struct SurfaceRef {
  cairo_surface_t* s = nullptr;
  SurfaceRef() = default;
  explicit SurfaceRef(cairo_surface_t* adopt) : s(adopt) {}
  SurfaceRef(const SurfaceRef&) = delete;
  SurfaceRef& operator=(const SurfaceRef&) = delete;
  ~SurfaceRef() { Reset(nullptr); }
  void Reset(cairo_surface_t* adopt) {
    if (s != nullptr) cairo_surface_destroy(s);
    s = adopt;
  }
};

struct PenObject : GdiObject {
  PenObject() : GdiObject(GdiKind::kPen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct BitmapObject;

struct BrushObject : GdiObject {
  BrushObject() : GdiObject(GdiKind::kBrush) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  SurfaceRef pattern;  // BS_PATTERN: a copy of the bitmap's pixels
  bool pattern_mono = false;  // a 1-bit pattern takes the DC's text and background colours
};

struct FontObject : GdiObject {
  FontObject() : GdiObject(GdiKind::kFont) {}
  ~FontObject() override;
  LOGFONTA log{};
  PangoFontDescription* desc = nullptr;
  TEXTMETRICA metrics{};
  int em_px = 0;         // character height (em) in pixels
  bool fixed = false;
};

struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(GdiKind::kBitmap) {}
  SurfaceRef surface;    // CAIRO_FORMAT_ARGB32
  int width = 0;
  int height = 0;
  int bits_pixel = 32;   // what GetObject reports; 1 for a monochrome bitmap
  HDC selected_in = nullptr;
};

struct RegionObject : GdiObject {
  RegionObject() : GdiObject(GdiKind::kRegion) {}
  ~RegionObject() override;
  cairo_region_t* region = nullptr;  // device coordinates
};

struct IconObject : GdiObject {
  IconObject() : GdiObject(GdiKind::kIcon) {}
  SurfaceRef image;   // ARGB32; transparency in alpha
  int width = 0;
  int height = 0;
  bool is_cursor = false;
  POINT hotspot;
  bool shared = false;  // LoadIcon/LoadImage(LR_SHARED): DestroyIcon leaves it
};

struct ImageListObject : GdiObject {
  ImageListObject() : GdiObject(GdiKind::kImageList) {}
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
  int grow = 1;
  COLORREF bk_color = CLR_NONE;
  // One strip: image i lives at x = i * cx. Alpha 0 marks the masked-out
  // (transparent) pixels.
  std::vector<std::unique_ptr<SurfaceRef>> images;
};

// A DC's drawing state: what SaveDC saves and RestoreDC brings back.
struct DcState {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  UINT text_align = TA_LEFT | TA_TOP;
  int map_mode = MM_TEXT;
  int graphics_mode = GM_COMPATIBLE;
  POINT window_org;
  POINT viewport_org;
  SIZE window_ext{1, 1};
  SIZE viewport_ext{1, 1};
  XFORM world{1, 0, 0, 1, 0, 0};
  POINT position;
  POINT brush_org;
  cairo_region_t* clip = nullptr;  // the program's clip region, surface pixels; null = none
};

struct DcObject : GdiObject {
  DcObject() : GdiObject(GdiKind::kDc) {}
  ~DcObject() override;
  bool memory = false;        // CreateCompatibleDC
  SurfaceRef surface;         // the target (a memory DC: its bitmap's surface)
  POINT origin;               // logical (0,0) before mapping, surface pixels
  cairo_region_t* base_clip = nullptr;  // surface pixels
  HBITMAP bitmap = nullptr;   // memory DC: the selected bitmap
  DcState state;
  std::vector<DcState> saved;
};

// Handle table.
void* RegisterObject(std::unique_ptr<GdiObject> object);  // returns its handle
GdiObject* Resolve(const void* handle, GdiKind kind);     // nullptr when stale or of another kind
GdiObject* ResolveAny(const void* handle);
// Frees the object now, or marks it for freeing when it is deselected.
void ReleaseObject(GdiObject* object);
void Select(GdiObject* object);
void Deselect(const void* handle);  // also frees an object whose deletion was pending

template <typename T>
T* ResolveAs(const void* handle, GdiKind kind) {
  return static_cast<T*>(Resolve(handle, kind));
}
inline DcObject* ResolveDc(HDC dc) { return ResolveAs<DcObject>(dc, GdiKind::kDc); }

// Pens, brushes and fonts selected into a DC stay usable while their deletion
// is pending, so the DC resolves them with this (nullptr falls back to stock).
GdiObject* ResolveSelected(const void* handle, GdiKind kind);
PenObject* CurrentPen(DcObject* dc);
BrushObject* CurrentBrush(DcObject* dc);
FontObject* CurrentFont(DcObject* dc);

// Coordinates: logical to surface pixels and back.
void LogicalToSurface(const DcObject* dc, double* x, double* y);
bool SurfaceToLogical(const DcObject* dc, double* x, double* y);
RECT LogicalRectToSurface(const DcObject* dc, const RECT& r);  // normalised
// The DC's effective clip (base clip and the program's clip); caller destroys it.
cairo_region_t* EffectiveClip(const DcObject* dc);
// A Cairo context on the DC's surface clipped to its effective clip, identity
// matrix (surface pixels), antialiasing off. Caller destroys it.
cairo_t* CreateCairo(DcObject* dc);

// Coordinates far outside any surface are held at +-2^29, so that sizes
// computed from them never overflow.
inline constexpr int kCoordLimit = 1 << 29;
inline int ClampCoord(int64_t v) {
  return static_cast<int>(v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v);
}
inline int RoundToPixel(double v) {
  if (!(v > -kCoordLimit)) return -kCoordLimit;  // also NaN
  if (v > kCoordLimit) return kCoordLimit;
  return static_cast<int>(std::floor(v + 0.5));
}

// Pixels.
struct Rgb {
  int r, g, b;
};
inline uint32_t ToPixel(COLORREF c) {
  return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) |
         (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF FromPixel(uint32_t p) {
  return RGB(static_cast<BYTE>((p >> 16) & 0xFF), static_cast<BYTE>((p >> 8) & 0xFF),
             static_cast<BYTE>(p & 0xFF));
}
void SetSourceColor(cairo_t* cr, COLORREF c);

// A bitmap resource keeps the transparency of its picture, so that image
// lists get smooth edges; everything that reads it as a plain bitmap
// (BitBlt, GetPixel, pattern brushes) sees it composed over the mask colour
// the programs use, RGB(0, 128, 128), as a bitmap made for them would look.
inline constexpr COLORREF kBitmapMatte = RGB(0, 128, 128);
inline uint32_t OpaquePixel(uint32_t p) {
  uint32_t a = p >> 24;
  if (a == 255) return p;
  auto mix = [&](int shift, uint32_t matte) {
    uint32_t v = ((p >> shift) & 0xFF) + matte * (255 - a) / 255;
    return (v > 255 ? 255u : v) << shift;
  };
  return 0xFF000000u | mix(16, GetRValue(kBitmapMatte)) | mix(8, GetGValue(kBitmapMatte)) |
         mix(0, GetBValue(kBitmapMatte));
}

// Fonts.
FontObject* StockFont(int which);
// The Pango context every measurement and every drawing of text uses: one
// font map on fontconfig, hinting on, grey antialiasing.
PangoContext* TextContext();
// ANSI text (UTF-8 when it is valid UTF-8, else Windows-1252) as UTF-8.
std::string ToUtf8(const char* text, size_t length);
SIZE MeasureText(FontObject* font, const std::string& utf8);

// Images.
cairo_surface_t* CreateArgbSurface(int width, int height);
cairo_surface_t* DecodePng(const unsigned char* data, size_t size);
void EnsureStockObjects();

}  // namespace platform::ui::detail
