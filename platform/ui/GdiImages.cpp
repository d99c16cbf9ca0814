// Bitmaps, icons and image lists: memory bitmaps, images from a program's
// resources (PNG, decoded by Cairo), the system icons (drawn here), icon
// drawing and the image lists of the common controls.
//
// Every image is a 32-bit ARGB surface. A bitmap resource keeps its
// picture's transparency; read as a bitmap it shows RGB(0, 128, 128) there,
// the mask colour the programs add their pictures with (OpaquePixel). Icons
// and masked image-list images keep their transparency in the alpha channel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/Resources.h"

namespace platform::ui::detail {

namespace {


// A read cursor over PNG bytes held elsewhere. pos never passes size, so size - pos is the count
// of unread bytes and cannot wrap below zero.
struct PngReader {
  const unsigned char* data;
  size_t size;
  size_t pos;
};

// The largest image side the layer makes (Cairo's own limit is 32767) and
// the most images a list holds: requests beyond them fail.
constexpr int kMaxImageSide = 16384;
constexpr size_t kMaxListImages = 65536;

// 2^26 pixels take 256 MiB at four bytes each. This is tighter than the side limit: 16384 x 16384
// is 2^28 pixels and fails although both sides are allowed, while 8192 x 8192 is exactly 2^26 and
// passes.
constexpr int64_t kMaxImagePixels = int64_t{1} << 26;

// The product is taken in 64 bits. Zero and negative sides are refused here, so callers that check
// first need no further test before allocating.
bool ImageSizeOk(int w, int h) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide &&
         int64_t{w} * h <= kMaxImagePixels;
}

// Cairo calls this repeatedly while decoding, and each call must deliver the full length or fail.
// An error returned here ends up in the status of the surface that DecodePng checks.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  // Comparing with the remaining bytes, rather than testing pos + length against size, keeps the
  // check free of overflow.
  if (r->size - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// The stride counts bytes, so the row offset is added before the cast to 32-bit pixels. Code using
// this pointer must flush the surface before touching pixels and mark it dirty after writing, or
// Cairo may work with stale contents.
uint32_t* Pixels(cairo_surface_t* s, int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                     y * cairo_image_surface_get_stride(s));
}

int Width(cairo_surface_t* s) { return cairo_image_surface_get_width(s); }
int Height(cairo_surface_t* s) { return cairo_image_surface_get_height(s); }

// A copy of `src` scaled to w x h (or its own size for 0). Bitmaps scale by
// nearest pixel, as StretchBlt's default mode does, so that a mask colour
// stays exact; icons, whose transparency is in alpha, scale smoothly.
cairo_surface_t* Scaled(cairo_surface_t* src, int w, int h, bool smooth) {
  // Each zero side falls back separately to the source's own side; the aspect ratio is not kept. A
  // 32 x 32 source with w = 16 and h = 0 becomes 16 x 32.
  int sw = Width(src), sh = Height(src);
  if (w <= 0) w = sw;
  if (h <= 0) h = sh;
  cairo_surface_t* out = CreateArgbSurface(w, h);
  cairo_t* cr = cairo_create(out);
  cairo_scale(cr, static_cast<double>(w) / sw, static_cast<double>(h) / sh);
  cairo_set_source_surface(cr, src, 0, 0);
  // The smooth filter applies when at least one side shrinks. Pure enlargement uses nearest pixel
  // even for icons.
  cairo_pattern_set_filter(cairo_get_source(cr),
                           smooth && (w < sw || h < sh) ? CAIRO_FILTER_GOOD
                                                        : CAIRO_FILTER_NEAREST);
  // SOURCE copies colour and alpha as they are, instead of blending them with what the new surface
  // holds.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  return out;
}

// A copy of the part (x, y, w, h) of `src`; pixels beyond it are transparent.
cairo_surface_t* Crop(cairo_surface_t* src, int x, int y, int w, int h) {
  cairo_surface_t* out = CreateArgbSurface(w, h);
  cairo_t* cr = cairo_create(out);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The source is shifted so that its pixel (x, y) lands on (0, 0). Cairo reads transparent black
  // outside a surface pattern, which is what fills any part of the result that `src` does not
  // reach.
  cairo_set_source_surface(cr, src, -x, -y);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  return out;
}

// Makes every pixel opaque: partial transparency is composed over `matte`.
void Flatten(cairo_surface_t* s, COLORREF matte) {
  // Works in place, so callers that must keep the original pass a copy. Half-transparent white,
  // stored premultiplied as alpha 128 and colour 128, over RGB(0, 128, 128) gives red 128 + 0 and
  // green and blue 128 + 128 * 127 / 255 = 191.
  cairo_surface_flush(s);
  const uint32_t m = ToPixel(matte);
  const int mr = (m >> 16) & 0xFF, mg = (m >> 8) & 0xFF, mb = m & 0xFF;
  for (int y = 0; y < Height(s); ++y) {
    uint32_t* row = Pixels(s, y);
    for (int x = 0; x < Width(s); ++x) {
      uint32_t p = row[x];
      int a = static_cast<int>(p >> 24);
      // Opaque pixels are left untouched, so their colours stay exact for later comparison with a
      // mask colour.
      if (a == 255) continue;
      // Premultiplied: colour + matte * (1 - alpha).
      int r = static_cast<int>((p >> 16) & 0xFF) + mr * (255 - a) / 255;
      int g = static_cast<int>((p >> 8) & 0xFF) + mg * (255 - a) / 255;
      int b = static_cast<int>(p & 0xFF) + mb * (255 - a) / 255;
      // The clamp keeps a channel whose stored colour exceeds its alpha from spilling into the
      // neighbouring channel's bits.
      row[x] = 0xFF000000u | (static_cast<uint32_t>(std::min(r, 255)) << 16) |
               (static_cast<uint32_t>(std::min(g, 255)) << 8) | static_cast<uint32_t>(std::min(b, 255));
    }
  }
  cairo_surface_mark_dirty(s);
}

// Clears (to transparent) every pixel for which `masked(x, y, pixel)` holds.
template <typename F>
void ApplyMask(cairo_surface_t* s, F masked) {
  // The predicate sees each pixel before it is changed, with coordinates relative to this surface.
  // The whole pixel is zeroed, not just its alpha, because premultiplied colour must not exceed
  // alpha.
  cairo_surface_flush(s);
  for (int y = 0; y < Height(s); ++y) {
    uint32_t* row = Pixels(s, y);
    for (int x = 0; x < Width(s); ++x) {
      if (masked(x, y, row[x])) row[x] = 0;
    }
  }
  cairo_surface_mark_dirty(s);
}

// Takes ownership of the surface, so the caller must not destroy it afterwards. The depth is just
// recorded: a 1-bit bitmap still has 32-bit pixels behind it.
HBITMAP NewBitmap(cairo_surface_t* adopt, int bits_pixel) {
  auto b = std::make_unique<BitmapObject>();
  b->width = Width(adopt);
  b->height = Height(adopt);
  b->bits_pixel = bits_pixel;
  b->surface.Reset(adopt);
  return static_cast<HBITMAP>(RegisterObject(std::move(b)));
}

// Takes ownership of the surface as NewBitmap does. With `shared` set, DestroyIcon reports success
// but leaves the object alive.
HICON NewIcon(cairo_surface_t* adopt, bool cursor, bool shared, POINT hotspot) {
  auto icon = std::make_unique<IconObject>();
  icon->width = Width(adopt);
  icon->height = Height(adopt);
  icon->is_cursor = cursor;
  icon->shared = shared;
  icon->hotspot = hotspot;
  icon->image.Reset(adopt);
  return static_cast<HICON>(RegisterObject(std::move(icon)));
}

// The first frame of an image resource, decoded; nullptr when there is none.
cairo_surface_t* LoadResourceImage(HINSTANCE instance, LPCSTR name, ImageKind kind) {
  WORD id = 0;
  // Images are found by numeric id, so a name that yields no id fails here. On success the caller
  // owns the returned surface; damaged PNG data also gives nullptr, through DecodePng.
  if (!ResourceIdFromName(name, &id)) return nullptr;
  const ImageTemplate* image = FindImageResource(instance, id, kind);
  if (image == nullptr || image->frames.empty()) return nullptr;
  return DecodePng(image->frames[0].data, image->frames[0].size);
}

// --- The system icons --------------------------------------------------------

void Glyph(cairo_t* cr, const char* text, double cx, double cy, int px, double r, double g,
           double b) {
  // Centres the visible ink, not the line box, on (cx, cy). With cx = 16, ink.x = 2 and ink.width
  // = 10 the text starts at 9, so the ink runs from 11 to 21, with its middle at 16.
  PangoLayout* layout = pango_layout_new(TextContext());
  PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans Bold");
  // The absolute size is in device units times PANGO_SCALE, so the glyph does not vary with the
  // font map's resolution.
  pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text, -1);
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_move_to(cr, cx - ink.x - ink.width / 2.0, cy - ink.y - ink.height / 2.0);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// The caller owns the returned 32 x 32 surface. Ids without a case of their own, including 32512
// and 32517, get the application window.
cairo_surface_t* DrawSystemIcon(WORD id) {
  cairo_surface_t* s = CreateArgbSurface(32, 32);
  cairo_t* cr = cairo_create(s);
  cairo_set_line_width(cr, 1.5);
  switch (id) {
    case 32513: {  // error: a red disc with a white cross
      cairo_arc(cr, 16, 16, 14.5, 0, 2 * M_PI);
      cairo_set_source_rgb(cr, 0.85, 0.05, 0.05);
      // The preserving fill keeps the path so that the stroke below can outline the same disc; a
      // plain fill would clear it.
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.45, 0, 0);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 3.5);
      cairo_move_to(cr, 10, 10);
      cairo_line_to(cr, 22, 22);
      cairo_move_to(cr, 22, 10);
      cairo_line_to(cr, 10, 22);
      cairo_stroke(cr);
      break;
    }
    case 32514:    // question: a blue disc with a white question mark
    case 32516: {  // information: a blue disc with a white i
      cairo_arc(cr, 16, 16, 14.5, 0, 2 * M_PI);
      cairo_set_source_rgb(cr, 0.1, 0.3, 0.85);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0.1, 0.45);
      cairo_stroke(cr);
      Glyph(cr, id == 32514 ? "?" : "i", 16, 16, 22, 1, 1, 1);
      break;
    }
    case 32515: {  // warning: a yellow triangle with a black exclamation mark
      cairo_move_to(cr, 16, 1.5);
      cairo_line_to(cr, 30.5, 29.5);
      cairo_line_to(cr, 1.5, 29.5);
      cairo_close_path(cr);
      cairo_set_source_rgb(cr, 1, 0.85, 0.1);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_stroke(cr);
      Glyph(cr, "!", 16, 19, 18, 0, 0, 0);
      break;
    }
    default: {  // application: a small window
      // The half-pixel corners centre the one-unit outline on pixels, so its edges fall on pixel
      // boundaries and stay sharp.
      cairo_rectangle(cr, 2.5, 4.5, 27, 23);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      cairo_rectangle(cr, 3, 5, 26, 5);
      cairo_set_source_rgb(cr, 0, 0, 0.5);
      cairo_fill(cr);
      break;
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

// Each icon is drawn on first request and kept in its slot, so later requests return the same
// handle. Callers must hold the GDI lock, since the table has no lock of its own.
HICON SystemIcon(WORD id) {
  static HICON icons[6] = {};
  // The range check guards the table index: 32512 maps to slot 0 and 32517 to slot 5, the last
  // one.
  if (id < 32512 || id > 32517) return nullptr;
  HICON& slot = icons[id - 32512];
  if (slot == nullptr) {
    // Created as shared, so a program that passes the handle to DestroyIcon does not invalidate
    // the cached slot.
    slot = NewIcon(DrawSystemIcon(id), false, true, POINT{});
    ResolveAny(slot)->stock = true;
  }
  return slot;
}

ImageListObject* ResolveList(HIMAGELIST list) {
  return ResolveAs<ImageListObject>(list, GdiKind::kImageList);
}

// The position is in logical coordinates and is converted, while w and h are used as given. If
// either is zero or less, or both match the image, it is drawn unscaled.
void DrawSurface(DcObject* dc, cairo_surface_t* img, int x, int y, int w, int h,
                 cairo_operator_t op) {
  double sx = x, sy = y;
  LogicalToSurface(dc, &sx, &sy);
  // Rounds to whole units so that an unscaled image is not smeared between neighbouring pixels:
  // 2.5 becomes 3 and -0.5 becomes 0.
  sx = std::floor(sx + 0.5);
  sy = std::floor(sy + 0.5);
  cairo_t* cr = CreateCairo(dc);
  cairo_set_operator(cr, op);
  int iw = Width(img), ih = Height(img);
  if (w > 0 && h > 0 && (w != iw || h != ih)) {
    cairo_translate(cr, sx, sy);
    // The clip is needed because cairo_paint covers the whole clip region: with SOURCE, everything
    // outside the image would otherwise be cleared. It is set before the scale, so w and h are
    // still in target units.
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    cairo_scale(cr, static_cast<double>(w) / iw, static_cast<double>(h) / ih);
    cairo_set_source_surface(cr, img, 0, 0);
  } else {
    cairo_rectangle(cr, sx, sy, iw, ih);
    cairo_clip(cr);
    cairo_set_source_surface(cr, img, sx, sy);
  }
  cairo_paint(cr);
  cairo_destroy(cr);
}

// Black where the image is, white where it is transparent.
cairo_surface_t* MaskOf(cairo_surface_t* img, bool masked) {
  int w = Width(img), h = Height(img);
  cairo_surface_t* out = CreateArgbSurface(w, h);
  cairo_surface_flush(img);
  for (int y = 0; y < h; ++y) {
    const uint32_t* in = Pixels(img, y);
    uint32_t* row = Pixels(out, y);
    for (int x = 0; x < w; ++x) {
      // A mask has no partial coverage, so alpha is cut at the middle: 128 counts as image, 127 as
      // transparent. Unmasked images count as solid whatever their alpha.
      bool opaque = !masked || (in[x] >> 24) >= 128;
      row[x] = opaque ? 0xFF000000u : 0xFFFFFFFFu;
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

}  // namespace

// The caller owns the returned surface, which is ARGB32. The bytes are read during this call and
// not kept.
cairo_surface_t* DecodePng(const unsigned char* data, size_t size) {
  if (data == nullptr || size == 0) return nullptr;
  PngReader reader{data, size, 0};
  cairo_surface_t* png = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  // On failure Cairo returns an error surface rather than a null pointer, and that surface must
  // still be released.
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return nullptr;
  }
  // A PNG without alpha may decode to another format. Copying it into an ARGB surface gives the
  // pixel code here one layout to handle, with alpha set to opaque.
  if (cairo_image_surface_get_format(png) == CAIRO_FORMAT_ARGB32) return png;
  cairo_surface_t* argb = Crop(png, 0, 0, Width(png), Height(png));
  cairo_surface_destroy(png);
  return argb;
}

// Each successful call registers a new shared object, which DestroyCursor will not free. The
// hotspot is set to the top-left corner.
HCURSOR LoadCursorResource(HINSTANCE instance, UINT id) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  cairo_surface_t* img = LoadResourceImage(instance, MAKEINTRESOURCEA(id), ImageKind::kCursor);
  if (img == nullptr) return nullptr;
  return NewIcon(img, true, true, POINT{});
}

}  // namespace platform::ui::detail

namespace platform::ui {

using namespace detail;

// The mutex is recursive because locked functions call one another, as ImageList_Replace calls
// ImageList_Add. The macro declares a named local, so it fits once per scope and holds until that
// scope ends.
#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdi_lock_(GdiLock())

// Gives a 32-bit bitmap unless the DC is a memory DC whose selected bitmap is 1-bit. An unresolved
// DC does not fail; it also gives 32 bits.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  GDI_LOCK;
  if (!ImageSizeOk(width, height)) return nullptr;
  DcObject* d = ResolveDc(dc);
  int bits = 32;
  if (d != nullptr && d->memory) {
    auto* b = ResolveAs<BitmapObject>(d->bitmap, GdiKind::kBitmap);
    if (b == nullptr) b = static_cast<BitmapObject*>(ResolveSelected(d->bitmap, GdiKind::kBitmap));
    if (b != nullptr && b->bits_pixel == 1) bits = 1;
  }
  cairo_surface_t* s = CreateArgbSurface(width, height);
  cairo_t* cr = cairo_create(s);
  // Fills with opaque black, so the new bitmap's pixels have alpha 255.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return NewBitmap(s, bits);
}

// Accepts one plane at 1 or 32 bits per pixel. Null `bits` gives an all-black bitmap; otherwise
// the data is copied, top row first, and must cover every row at the padded width computed below.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  GDI_LOCK;
  if (!ImageSizeOk(width, height) || planes != 1 ||
      (bits_per_pixel != 1 && bits_per_pixel != 32)) {
    return nullptr;
  }
  cairo_surface_t* s = CreateArgbSurface(width, height);
  cairo_surface_flush(s);
  const auto* in = static_cast<const unsigned char*>(bits);
  // 1-bit rows are padded to 16-bit words: width 16 takes 2 bytes, width 17 takes 4. Rows of
  // 32-bit pixels need no padding.
  const int row_bytes = bits_per_pixel == 1 ? ((width + 15) / 16) * 2 : width * 4;
  for (int y = 0; y < height; ++y) {
    uint32_t* row = Pixels(s, y);
    for (int x = 0; x < width; ++x) {
      uint32_t v = 0;
      if (in != nullptr) {
        const unsigned char* r = in + static_cast<size_t>(y) * row_bytes;
        if (bits_per_pixel == 1) {
          // The leftmost pixel is the highest bit of its byte. For x = 10 that is byte 1, shifted
          // right by 5. A set bit becomes white, a clear one black.
          v = (r[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
        } else {
          // Bytes come as blue, green, red; the fourth is ignored and the pixel is made opaque
          // below. Reading single bytes avoids any alignment demand on the caller's buffer.
          v = static_cast<uint32_t>(r[x * 4]) | (static_cast<uint32_t>(r[x * 4 + 1]) << 8) |
              (static_cast<uint32_t>(r[x * 4 + 2]) << 16);
        }
      }
      row[x] = 0xFF000000u | v;
    }
  }
  cairo_surface_mark_dirty(s);
  return NewBitmap(s, static_cast<int>(bits_per_pixel));
}

// Zero sizes keep the picture's own size. The lock is taken inside LoadImageA.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HBITMAP>(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

// The surface from the resource passes through optional scaling and recolouring, then is handed to
// a new object, which becomes its owner. Each replaced surface is destroyed on the way.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  GDI_LOCK;
  if (flags & LR_LOADFROMFILE) return nullptr;
  if (cx < 0 || cy < 0 || cx > kMaxImageSide || cy > kMaxImageSide) return nullptr;
  if (type == IMAGE_BITMAP) {
    cairo_surface_t* img = LoadResourceImage(instance, name, ImageKind::kBitmap);
    if (img == nullptr) return nullptr;
    if (cx > 0 || cy > 0) {
      cairo_surface_t* scaled = Scaled(img, cx, cy, false);
      cairo_surface_destroy(img);
      img = scaled;
    }
    if (flags & LR_LOADTRANSPARENT) {
      // Flattening comes first so that transparent areas have one definite colour and can match
      // the key below.
      Flatten(img, kBitmapMatte);
      cairo_surface_flush(img);
      // The top-left pixel names the colour to replace. It is saved before the loop because the
      // loop may overwrite that very pixel, after which later matches would be missed.
      const uint32_t key = Pixels(img, 0)[0];
      const uint32_t window = ToPixel(GetSysColor(COLOR_WINDOW));
      for (int y = 0; y < Height(img); ++y) {
        uint32_t* row = Pixels(img, y);
        for (int x = 0; x < Width(img); ++x) {
          if (row[x] == key) row[x] = window;
        }
      }
      cairo_surface_mark_dirty(img);
    }
    return NewBitmap(img, 32);
  }
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
    const bool cursor = type == IMAGE_CURSOR;
    // Without an instance an icon comes from the built-in set, and the size and remaining flags
    // have no effect. Cursors go on to the resource lookup even then.
    if (instance == nullptr && !cursor) {
      WORD id = 0;
      if (!ResourceIdFromName(name, &id)) return nullptr;
      return SystemIcon(id);
    }
    cairo_surface_t* img =
        LoadResourceImage(instance, name, cursor ? ImageKind::kCursor : ImageKind::kIcon);
    if (img == nullptr) return nullptr;
    // The system size replaces just the sides left at zero. Without LR_DEFAULTSIZE, a zero side
    // keeps the picture's own size.
    if ((flags & LR_DEFAULTSIZE) && cx == 0) cx = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
    if ((flags & LR_DEFAULTSIZE) && cy == 0) cy = GetSystemMetrics(cursor ? SM_CYCURSOR : SM_CYICON);
    if ((cx > 0 && cx != Width(img)) || (cy > 0 && cy != Height(img))) {
      cairo_surface_t* scaled = Scaled(img, cx, cy, true);
      cairo_surface_destroy(img);
      img = scaled;
    }
    return NewIcon(img, cursor, (flags & LR_SHARED) != 0, POINT{});
  }
  return nullptr;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  GDI_LOCK;
  if (instance == nullptr) {
    WORD id = 0;
    if (!ResourceIdFromName(name, &id)) return nullptr;
    return SystemIcon(id);
  }
  // Requests the system icon size, so a resource of another size is scaled. LR_SHARED means
  // DestroyIcon will not free the result.
  return static_cast<HICON>(LoadImageA(instance, name, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                       GetSystemMetrics(SM_CYICON), LR_SHARED));
}

// Builds the icon from copies of the pixels, so the caller keeps both bitmaps and may delete them
// afterwards. The colour bitmap is required; the mask may be null, which gives a fully opaque
// icon.
HICON CreateIconIndirect(const ICONINFO* info) {
  GDI_LOCK;
  if (info == nullptr || info->hbmColor == nullptr) return nullptr;
  auto* color = ResolveAs<BitmapObject>(info->hbmColor, GdiKind::kBitmap);
  auto* mask = info->hbmMask != nullptr ? ResolveAs<BitmapObject>(info->hbmMask, GdiKind::kBitmap)
                                        : nullptr;
  if (color == nullptr || (info->hbmMask != nullptr && mask == nullptr)) return nullptr;
  cairo_surface_t* img = Crop(color->surface.s, 0, 0, color->width, color->height);
  // Discards the colour bitmap's own transparency, leaving the mask as the one source of
  // transparent pixels.
  Flatten(img, RGB(0, 0, 0));
  if (mask != nullptr) {
    cairo_surface_flush(mask->surface.s);
    // Any non-black mask pixel makes the icon transparent there. Pixels beyond a smaller mask stay
    // opaque, and the bounds test also prevents reading outside the mask's surface.
    ApplyMask(img, [&](int x, int y, uint32_t) {
      if (x >= mask->width || y >= mask->height) return false;
      return (Pixels(mask->surface.s, y)[x] & 0xFFFFFF) != 0;
    });
  }
  POINT hotspot{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
  return NewIcon(img, !info->fIcon, false, hotspot);
}

HICON CopyIcon(HICON icon) {
  GDI_LOCK;
  auto* i = ResolveAs<IconObject>(icon, GdiKind::kIcon);
  if (i == nullptr) return nullptr;
  // The copy has its own pixels and is not shared, even when the source is, so DestroyIcon
  // releases it.
  return NewIcon(Crop(i->image.s, 0, 0, i->width, i->height), i->is_cursor, false, i->hotspot);
}

BOOL DestroyIcon(HICON icon) {
  GDI_LOCK;
  auto* i = ResolveAs<IconObject>(icon, GdiKind::kIcon);
  if (i == nullptr) return FALSE;
  // A shared icon may be in use through the same handle elsewhere, so it is kept and the call
  // still succeeds.
  if (!i->shared) ReleaseObject(i);
  return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
  // The system cursors are their IDC_* numbers, never freed.
  if (cursor != nullptr && reinterpret_cast<uintptr_t>(cursor) <= 0xFFFF) return TRUE;
  return DestroyIcon(cursor);
}

// The frame step and the brush are unnamed and ignored. A zero size means the system icon size
// with DI_DEFAULTSIZE, otherwise the icon's own size.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  auto* i = ResolveAs<IconObject>(icon, GdiKind::kIcon);
  if (d == nullptr || i == nullptr) return FALSE;
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : i->width;
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : i->height;
  // DI_NORMAL is the mask and image bits together. The mask alone draws black and white, the image
  // alone draws opaque over black, and both or neither blend by alpha.
  if ((flags & DI_NORMAL) == DI_MASK) {
    cairo_surface_t* mask = MaskOf(i->image.s, true);
    DrawSurface(d, mask, x, y, cx, cy, CAIRO_OPERATOR_SOURCE);
    cairo_surface_destroy(mask);
  } else if ((flags & DI_NORMAL) == DI_IMAGE) {
    // Flatten changes pixels in place, so it gets a copy; otherwise drawing would destroy the
    // icon's transparency.
    cairo_surface_t* opaque = Crop(i->image.s, 0, 0, i->width, i->height);
    Flatten(opaque, RGB(0, 0, 0));
    DrawSurface(d, opaque, x, y, cx, cy, CAIRO_OPERATOR_SOURCE);
    cairo_surface_destroy(opaque);
  } else {
    DrawSurface(d, i->image.s, x, y, cx, cy, CAIRO_OPERATOR_OVER);
  }
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

// --- Image lists ---------------------------------------------------------------

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  GDI_LOCK;
  if (!ImageSizeOk(cx, cy) || initial < 0) return nullptr;
  auto list = std::make_unique<ImageListObject>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  list->grow = std::max(1, grow);
  // `initial` just reserves room; the list starts with no images.
  list->images.reserve(static_cast<size_t>(initial));
  return static_cast<HIMAGELIST>(RegisterObject(std::move(list)));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  if (l == nullptr) return FALSE;
  ReleaseObject(l);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  return l == nullptr ? 0 : static_cast<int>(l->images.size());
}

BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  if (l == nullptr || count > kMaxListImages) return FALSE;
  while (l->images.size() > count) l->images.pop_back();
  // Blank images fill the new places until they are replaced. If the list was longer than `count`,
  // the loop above has already dropped images from its end.
  while (l->images.size() < count) {
    l->images.push_back(std::make_unique<SurfaceRef>(CreateArgbSurface(l->cx, l->cy)));
  }
  return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  if (l == nullptr || cx == nullptr || cy == nullptr) return FALSE;
  *cx = l->cx;
  *cy = l->cy;
  return TRUE;
}

// Affects later drawing with CLR_DEFAULT as background and icons put into an unmasked list; images
// already stored are not changed. CLR_NONE is returned for an invalid list as well as for a
// previous colour of CLR_NONE.
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  if (l == nullptr) return CLR_NONE;
  COLORREF old = l->bk_color;
  l->bk_color = color;
  return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  return l == nullptr ? CLR_NONE : l->bk_color;
}

namespace {

// Adds the images of `img` (a strip of cx-wide images); `masked(x, y, pixel)`
// over the strip says which pixels are transparent.
template <typename F>
int AddStrip(ImageListObject* l, cairo_surface_t* strip, F masked) {
  // Leftover columns are dropped: a strip 100 wide with 16-wide images gives 6. A strip narrower
  // than one image still gives one, padded by Crop.
  int count = std::max(1, Width(strip) / l->cx);
  int first = static_cast<int>(l->images.size());
  // Checked before anything is appended, so a strip that does not fit leaves the list unchanged.
  if (l->images.size() + static_cast<size_t>(count) > kMaxListImages) return -1;
  cairo_surface_flush(strip);
  for (int n = 0; n < count; ++n) {
    cairo_surface_t* img = Crop(strip, n * l->cx, 0, l->cx, l->cy);
    if (l->flags & ILC_MASK) {
      // Masked: the mask's pixels go, a picture's own transparency stays.
      const int x0 = n * l->cx;
      // The lambda gets coordinates within one image and adds x0 to give the predicate strip
      // coordinates: image 2 of 16-wide images has x0 = 32, so its column 3 is strip column 35.
      // The predicate sees the pixel as OpaquePixel returns it.
      ApplyMask(img, [&](int x, int y, uint32_t pixel) {
        return (pixel >> 24) == 0 || masked(x0 + x, y, OpaquePixel(pixel));
      });
    } else {
      // An unmasked list stores opaque images, so the predicate is not consulted.
      Flatten(img, kBitmapMatte);
    }
    l->images.push_back(std::make_unique<SurfaceRef>(img));
  }
  // Returns the index of the first image added; the rest follow it in order. The strip itself
  // still belongs to the caller.
  return first;
}

}  // namespace

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  auto* b = ResolveAs<BitmapObject>(image, GdiKind::kBitmap);
  if (l == nullptr || b == nullptr) return -1;
  auto* m = mask != nullptr ? ResolveAs<BitmapObject>(mask, GdiKind::kBitmap) : nullptr;
  if (mask != nullptr && m == nullptr) return -1;
  if (m != nullptr) cairo_surface_flush(m->surface.s);
  // The mask is read at strip coordinates, so it must be laid out like the image strip. Without a
  // mask, or beyond its edges, no further pixels are removed.
  return AddStrip(l, b->surface.s, [&](int x, int y, uint32_t) {
    if (m == nullptr || x >= m->width || y >= m->height) return false;
    return (Pixels(m->surface.s, y)[x] & 0xFFFFFF) != 0;
  });
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask_color) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  auto* b = ResolveAs<BitmapObject>(image, GdiKind::kBitmap);
  if (l == nullptr || b == nullptr) return -1;
  // Alpha is left out of the comparison, so the key matches on colour alone. With CLR_NONE the
  // predicate matches nothing.
  const uint32_t key = ToPixel(mask_color) & 0xFFFFFF;
  return AddStrip(l, b->surface.s, [&](int, int, uint32_t pixel) {
    return mask_color != CLR_NONE && (pixel & 0xFFFFFF) == key;
  });
}

BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  if (l == nullptr || index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
  // Appends the strip, moves its first image into place and cuts the list back. With 5 images and
  // index 2, the new image arrives at 5, moves to 2, and the resize to 5 drops the emptied slot
  // along with any further images of the strip.
  int added = ImageList_Add(list, image, mask);
  if (added < 0) return FALSE;
  l->images[static_cast<size_t>(index)] = std::move(l->images[static_cast<size_t>(added)]);
  l->images.resize(static_cast<size_t>(added));
  return TRUE;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  auto* i = ResolveAs<IconObject>(icon, GdiKind::kIcon);
  if (l == nullptr || i == nullptr) return -1;
  if (index < -1 || index >= static_cast<int>(l->images.size())) return -1;
  // The limit matters just when appending with index -1; replacing does not change the count.
  if (index == -1 && l->images.size() >= kMaxListImages) return -1;
  cairo_surface_t* img = Scaled(i->image.s, l->cx, l->cy, true);
  if (!(l->flags & ILC_MASK)) {
    // An unmasked list holds no transparency, so the icon is composed over the list's background
    // colour, or black when there is none.
    Flatten(img, l->bk_color == CLR_NONE ? RGB(0, 0, 0) : l->bk_color);
  }
  if (index == -1) {
    l->images.push_back(std::make_unique<SurfaceRef>(img));
    return static_cast<int>(l->images.size()) - 1;
  }
  l->images[static_cast<size_t>(index)]->Reset(img);
  return index;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  if (l == nullptr) return FALSE;
  if (index == -1) {
    l->images.clear();
    return TRUE;
  }
  if (index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
  // Later images move down by one, so indexes a caller holds beyond this one become stale.
  l->images.erase(l->images.begin() + index);
  return TRUE;
}

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy,
                      COLORREF bk, COLORREF fg, UINT style) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  DcObject* d = ResolveDc(dc);
  if (l == nullptr || d == nullptr || index < 0 || index >= static_cast<int>(l->images.size())) {
    return FALSE;
  }
  cairo_surface_t* img = l->images[static_cast<size_t>(index)]->s;
  const bool masked = (l->flags & ILC_MASK) != 0;
  // dx and dy can only cut the image down to its top-left part; they never enlarge it. Zero or
  // negative values mean the full side.
  int w = dx > 0 ? std::min(dx, l->cx) : l->cx;
  int h = dy > 0 ? std::min(dy, l->cy) : l->cy;
  // Blending and filling below change this copy, leaving the stored image intact for the next
  // draw.
  cairo_surface_t* out = Crop(img, 0, 0, w, h);
  if (style & ILD_MASK) {
    cairo_surface_t* m = MaskOf(out, masked);
    DrawSurface(d, m, x, y, 0, 0, CAIRO_OPERATOR_SOURCE);
    cairo_surface_destroy(m);
    cairo_surface_destroy(out);
    return TRUE;
  }
  // The 50 percent style wins when both blend bits are set.
  const int blend = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
  if (blend > 0 && fg != CLR_NONE) {
    // The image's own pixels take the blend colour over them.
    COLORREF c = fg == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : fg;
    cairo_t* cr = cairo_create(out);
    // ATOP keeps the existing alpha, so transparent pixels stay transparent. At 25 percent, an
    // opaque channel of 100 blended with 200 becomes about 125.
    cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
    cairo_set_source_rgba(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0,
                          blend / 100.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out);
  }
  COLORREF fill = bk == CLR_DEFAULT ? l->bk_color : bk;
  // Filling after the blend keeps the background colour free of the tint. With ILD_TRANSPARENT or
  // no colour, the destination shows through instead.
  if (masked && !(style & ILD_TRANSPARENT) && fill != CLR_NONE) Flatten(out, fill);
  DrawSurface(d, out, x, y, 0, 0, CAIRO_OPERATOR_OVER);
  cairo_surface_destroy(out);
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
  GDI_LOCK;
  ImageListObject* l = ResolveList(list);
  if (l == nullptr || index < 0 || index >= static_cast<int>(l->images.size())) return nullptr;
  cairo_surface_t* img = l->images[static_cast<size_t>(index)]->s;
  // The icon gets its own copy of the pixels, so it outlives changes to the list or its
  // destruction. The flags argument is ignored.
  return NewIcon(Crop(img, 0, 0, l->cx, l->cy), false, false, POINT{});
}

HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow,
                                COLORREF mask_color, UINT type, UINT flags) {
  GDI_LOCK;
  if (type != IMAGE_BITMAP) return nullptr;
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, flags));
  auto* b = ResolveAs<BitmapObject>(bitmap, GdiKind::kBitmap);
  if (b == nullptr) return nullptr;
  // The bitmap's height gives the image height, and without a width the images are square: a 64 x
  // 16 bitmap gives four 16 x 16 images.
  if (cx <= 0) cx = b->height;
  HIMAGELIST list = ImageList_Create(cx, b->height, ILC_COLOR24 | (mask_color != CLR_NONE ? ILC_MASK : 0),
                                     0, grow);
  COLORREF key = mask_color;
  // CLR_DEFAULT takes the key from the bitmap's top-left pixel.
  if (mask_color == CLR_DEFAULT) {
    cairo_surface_flush(b->surface.s);
    key = FromPixel(Pixels(b->surface.s, 0)[0]);
  }
  if (mask_color == CLR_NONE) {
    ImageList_Add(list, bitmap, nullptr);
  } else {
    ImageList_AddMasked(list, bitmap, key);
  }
  // The bitmap was a temporary; the list holds cropped copies, so it can go now.
  DeleteObject(bitmap);
  return list;
}

}  // namespace platform::ui
