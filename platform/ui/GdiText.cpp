// Fonts (Pango on fontconfig) and text: CreateFont*, text metrics and
// extents, TextOutA, ExtTextOutA and DrawTextA.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/GdiInternal.h"

// Fontconfig and Pango's fontconfig back end keep caches of patterns and font
// sets for the life of the process and never free them; the leak checker of
// the sanitizer builds is told to leave those (and only those) alone.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // The sanitizer runtime finds this function by its exact name and calls it itself, so it must
  // stay exported and unmangled. Each line is one suppression.
  return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\n";
}
#endif
// Pango starts fontconfig on a thread of its own and waits for it with
// glib's futex locks, which the thread sanitizer does not see; every call of
// ours into Pango and fontconfig holds GdiLock().
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\n";
}
#endif

namespace platform::ui::detail {

namespace {

// The two families text is drawn with. The face a program asks for only decides between them and
// stays in the log for GetObjectA and GetTextFaceA.
constexpr const char* kSansFace = "DejaVu Sans";
constexpr const char* kMonoFace = "DejaVu Sans Mono";
// A height of 0 asks for the default size: the 8-point character height.
constexpr int kDefaultEmPixels = 11;

// Compares without regard to case. "Courier New" matches the list as a whole name, while "DejaVu
// Sans Mono" is caught by the search for "mono".
bool IsFixedFace(const char* face) {
  std::string f;
  // tolower is undefined for negative values, which a plain char above 0x7F may be; hence the
  // cast.
  for (const char* p = face; *p != '\0'; ++p) f += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  static const char* const kFixed[] = {"courier", "courier new", "lucida console", "fixedsys",
                                       "terminal", "consolas"};
  for (const char* name : kFixed) {
    if (f == name) return true;
  }
  return f.find("mono") != std::string::npos;
}

// The bitmap faces of the classic system come in fixed sizes, the smallest
// 8 points (11 pixels): a smaller request gets that size, as programs that
// ask for tiny heights of them (the command bar's label font) expect.
bool IsRasterFace(const char* face) {
  std::string f;
  for (const char* p = face; *p != '\0'; ++p) f += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return f == "ms sans serif" || f == "ms shell dlg" || f == "helv" || f == "system" ||
         f == "ms serif";
}
// 8 points at 96 dpi are 10.67 pixels, rounded up to 11.
constexpr int kRasterMinEmPixels = 11;
// Larger requests get this size: enough for any screen, and far from the
// limits of Pango's fixed-point sizes.
constexpr int kMaxFontPixels = 2048;

// The pixel metrics of `desc` at its current size.
void LoadMetrics(PangoFontDescription* desc, int* ascent, int* descent) {
  // Ascent and descent are rounded to pixels separately, so the cell height is the sum of two
  // rounded values and need not grow evenly with the size. The caller must have set a size on
  // desc.
  PangoContext* ctx = TextContext();
  PangoFontMetrics* m = pango_context_get_metrics(ctx, desc, nullptr);
  *ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
  *descent = PANGO_PIXELS(pango_font_metrics_get_descent(m));
  pango_font_metrics_unref(m);
}

// Leaves desc set to the size tried, so MakeFont has to set the final size again after its search.
int CellHeightAt(PangoFontDescription* desc, int em) {
  pango_font_description_set_absolute_size(desc, em * PANGO_SCALE);
  int a, d;
  LoadMetrics(desc, &a, &d);
  return a + d;
}

int WidthOf(FontObject* font, const char* ascii) { return MeasureText(font, ascii).cx; }

// Builds the font without registering it; the caller does that. Width, escapement and orientation
// are kept in the log but play no part in the result.
std::unique_ptr<FontObject> MakeFont(const LOGFONTA& log) {
  auto font = std::make_unique<FontObject>();
  font->log = log;
  // The caller's name may fill the whole array, and the name tests below read up to the
  // terminator.
  font->log.lfFaceName[LF_FACESIZE - 1] = '\0';
  // Either sign is enough: a fixed pitch request with an unknown name, or a known fixed name with
  // any pitch.
  font->fixed = (log.lfPitchAndFamily & 0x3) == FIXED_PITCH || IsFixedFace(font->log.lfFaceName);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font->fixed ? kMonoFace : kSansFace);
  // 0 or less means normal; 50 becomes 100 and 1200 becomes 1000. Pango uses the same scale, so
  // the value can be cast directly.
  int weight = log.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(log.lfWeight, 100, 1000);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(desc, log.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

  int em;
  if (log.lfHeight < 0) {
    // The limit is tested before the sign is changed, so the most negative height is never
    // negated. -12 gives 12 and -5000 gives 2048.
    em = log.lfHeight < -kMaxFontPixels ? kMaxFontPixels : -log.lfHeight;
  } else if (log.lfHeight == 0) {
    em = kDefaultEmPixels;
  } else {
    // A cell height: the largest em whose cell fits, at least 1.
    const int want = std::min<int>(log.lfHeight, kMaxFontPixels);
    int cell100 = CellHeightAt(desc, 100);
    // A first guess by proportion: with a cell of 117 at em 100, a wanted cell of 16 gives 13.67,
    // so 14. Rounding and hinting make that inexact, so the loops step down while the cell is too
    // tall, then up while the next size still fits.
    em = std::max(1, static_cast<int>(std::lround(want * 100.0 / std::max(1, cell100))));
    while (em > 1 && CellHeightAt(desc, em) > want) --em;
    while (CellHeightAt(desc, em + 1) <= want) ++em;
  }
  // This also holds for a cell height, so the cell may end up taller than asked: a request of 8
  // for "MS Sans Serif" becomes an em of 11.
  if (IsRasterFace(font->log.lfFaceName)) em = std::max(em, kRasterMinEmPixels);
  // The search above leaves desc at the last size it tried, often em + 1.
  pango_font_description_set_absolute_size(desc, em * PANGO_SCALE);
  // From here the font owns desc and frees it in its destructor. It must be set before the WidthOf
  // calls below, which lay out text with it.
  font->desc = desc;
  font->em_px = em;

  int ascent, descent;
  LoadMetrics(desc, &ascent, &descent);
  TEXTMETRICA& tm = font->metrics;
  tm.tmAscent = ascent;
  tm.tmDescent = descent;
  tm.tmHeight = ascent + descent;
  // The part of the cell above the character height: a cell of 16 with an em of 13 gives 3.
  tm.tmInternalLeading = std::max(0, tm.tmHeight - em);
  tm.tmExternalLeading = 0;
  tm.tmWeight = weight;
  tm.tmItalic = log.lfItalic ? 1 : 0;
  tm.tmUnderlined = log.lfUnderline ? 1 : 0;
  tm.tmStruckOut = log.lfStrikeOut ? 1 : 0;
  // In the Windows API TMPF_FIXED_PITCH is set for fonts of variable pitch, despite its name, so
  // it is left out for the fixed ones.
  tm.tmPitchAndFamily = static_cast<BYTE>((font->fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR |
                                          TMPF_TRUETYPE | (font->fixed ? FF_MODERN : FF_SWISS));
  tm.tmCharSet = log.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : log.lfCharSet;
  tm.tmFirstChar = 0x1E;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmOverhang = 0;
  // The width of "x" stands for the average, and DrawTextA derives its tab stops from it. The
  // largest width is likewise taken from three wide characters, not from the whole font.
  tm.tmAveCharWidth = WidthOf(font.get(), "x");
  tm.tmMaxCharWidth = std::max({WidthOf(font.get(), "W"), WidthOf(font.get(), "M"),
                                WidthOf(font.get(), "@")});
  return font;
}

LOGFONTA MakeLog(LONG height, LONG weight, const char* face, BYTE pitch) {
  LOGFONTA lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfPitchAndFamily = pitch;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

}  // namespace

PangoContext* TextContext() {
  // Built on the first call and kept for the life of the process. Measuring and drawing must share
  // it, or the widths would not match what is drawn.
  static PangoContext* ctx = [] {
    // Asks for the FreeType back end, and takes Cairo's default if Cairo was built without it.
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (map == nullptr) map = pango_cairo_font_map_new();
    PangoContext* c = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    // Rounds glyph advances to whole pixels, which suits the integer widths used throughout this
    // code.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(c, 96);
    return c;
  }();
  return ctx;
}

// The stock fonts: the system font is bold with a 16-pixel cell, the GUI and
// variable fonts are the 8-point dialog font, the fixed ones mono.
FontObject* StockFont(int which) {
  // Holds plain pointers, which is sound because stock fonts are never freed. The caller must hold
  // GdiLock().
  static FontObject* fonts[DEFAULT_GUI_FONT + 1] = {};
  if (which < 0 || which > DEFAULT_GUI_FONT) which = SYSTEM_FONT;
  if (fonts[which] == nullptr) {
    LOGFONTA lf;
    switch (which) {
      case OEM_FIXED_FONT:
      case ANSI_FIXED_FONT:
      case SYSTEM_FIXED_FONT:
        lf = MakeLog(-12, FW_NORMAL, "Courier", FIXED_PITCH | FF_MODERN);
        break;
      case ANSI_VAR_FONT:
        lf = MakeLog(-11, FW_NORMAL, "MS Sans Serif", VARIABLE_PITCH | FF_SWISS);
        break;
      case DEFAULT_GUI_FONT:
        lf = MakeLog(-11, FW_NORMAL, "MS Shell Dlg", VARIABLE_PITCH | FF_SWISS);
        break;
      default:
        // An index that names no font is redirected to the system font.
        which = which == DEVICE_DEFAULT_FONT ? DEVICE_DEFAULT_FONT : SYSTEM_FONT;
        lf = MakeLog(16, FW_BOLD, "System", VARIABLE_PITCH | FF_SWISS);
        break;
    }
    // Tested again because the redirection may have led to an entry that is already filled; a
    // second font would otherwise replace it.
    if (fonts[which] == nullptr) {
      auto font = MakeFont(lf);
      font->stock = true;
      // The pointer is taken before the move, which empties `font`.
      FontObject* raw = font.get();
      RegisterObject(std::move(font));
      fonts[which] = raw;
    }
  }
  return fonts[which];
}

std::string ToUtf8(const char* text, size_t length) {
  if (text == nullptr) return std::string();
  // Text with an embedded zero byte fails this test as well and goes through the conversion below,
  // where the zero is replaced.
  if (g_utf8_validate(text, static_cast<gssize>(length), nullptr)) return std::string(text, length);
  // Windows-1252: 0x80 to 0x9F carry the typographic characters.
  static const uint16_t k1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // 0x80 becomes U+20AC by the table. Bytes below 0x80 and from 0xA0 up equal their code points:
    // a lone 0xE9 becomes U+00E9, the two bytes C3 A9.
    gunichar u = c >= 0x80 && c < 0xA0 ? k1252[c - 0x80] : c;
    if (u == 0) u = 0xFFFD;  // an embedded zero would end Pango's text
    char buf[8];
    int n = g_unichar_to_utf8(u, buf);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

namespace {

// The one place where text becomes a layout, for measuring and drawing alike. The caller must
// unref the result.
PangoLayout* NewLayout(FontObject* font, const std::string& utf8) {
  PangoLayout* layout = pango_layout_new(TextContext());
  pango_layout_set_font_description(layout, font->desc);
  if (font->log.lfUnderline || font->log.lfStrikeOut) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (font->log.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font->log.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    // The layout takes its own reference to the list, so ours is dropped at once.
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  // One line always: control characters (line breaks, tabs) are blanks here;
  // DrawTextA breaks lines and expands tabs itself before it gets this far.
  std::string line = utf8;
  // Works byte by byte without harm to UTF-8, whose multi-byte characters have no byte below 0x80.
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  pango_layout_set_text(layout, line.data(), static_cast<int>(line.size()));
  return layout;
}

}  // namespace

SIZE MeasureText(FontObject* font, const std::string& utf8) {
  // The height is always the font's cell height, even for empty text or when another font had to
  // supply a glyph.
  SIZE size{0, font->metrics.tmHeight};
  if (utf8.empty()) return size;
  PangoLayout* layout = NewLayout(font, utf8);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  size.cx = logical.width;
  return size;
}

namespace {

int MeasureAnsi(FontObject* font, const std::string& ansi) {
  return MeasureText(font, ToUtf8(ansi.data(), ansi.size())).cx;
}

// Draws one run of text with its cell's top-left at (x, y), surface pixels.
void ShowRun(cairo_t* cr, FontObject* font, double x, double y, const std::string& ansi,
             COLORREF color) {
  if (ansi.empty()) return;
  PangoLayout* layout = NewLayout(font, ToUtf8(ansi.data(), ansi.size()));
  // A glyph from a fallback font can move the layout's baseline. Drawing is shifted so that the
  // baseline lands at y + tmAscent: with an ascent of 11 and a layout baseline of 13, the layout
  // starts at y - 2.
  int baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
  SetSourceColor(cr, color);
  cairo_move_to(cr, x, y + font->metrics.tmAscent - baseline);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// A text position in surface pixels for a logical point.
void ToSurface(DcObject* dc, int x, int y, double* sx, double* sy) {
  *sx = x;
  *sy = y;
  // The mapped point is then rounded to a whole pixel, halves upwards, so that glyphs and their
  // background start on the same pixel.
  LogicalToSurface(dc, sx, sy);
  *sx = std::floor(*sx + 0.5);
  *sy = std::floor(*sy + 0.5);
}

void FillSurfaceRect(cairo_t* cr, double x, double y, double w, double h, COLORREF color) {
  SetSourceColor(cr, color);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

}  // namespace

SIZE FontBaseUnits(HFONT font) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  auto* f = ResolveAs<FontObject>(font, GdiKind::kFont);
  // Null, stale or deleted handles all fall back to the system font.
  if (f == nullptr) f = StockFont(SYSTEM_FONT);
  int width = WidthOf(f, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The average over the 52 letters, rounded to nearest: a width of 380 gives 406 / 52 = 7, and
  // 391 gives 417 / 52 = 8.
  return SIZE{(width + 26) / 52, f->metrics.tmHeight};
}

}  // namespace platform::ui::detail

namespace platform::ui {

using namespace detail;

// Holds the lock to the end of the enclosing block, so it belongs at the top of a function, before
// any handle is resolved.
#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdi_lock_(GdiLock())

HFONT CreateFontIndirectA(const LOGFONTA* log) {
  GDI_LOCK;
  if (log == nullptr) return nullptr;
  return static_cast<HFONT>(RegisterObject(MakeFont(*log)));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strike_out, DWORD char_set,
                  DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCSTR face) {
  LOGFONTA lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  // Any nonzero flag is stored as 1, while the other DWORD arguments keep just their low byte.
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = underline ? 1 : 0;
  lf.lfStrikeOut = strike_out ? 1 : 0;
  lf.lfCharSet = static_cast<BYTE>(char_set);
  lf.lfOutPrecision = static_cast<BYTE>(out_precision);
  lf.lfClipPrecision = static_cast<BYTE>(clip_precision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  if (face != nullptr) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || metrics == nullptr) return FALSE;
  *metrics = CurrentFont(d)->metrics;
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  // Empty text may come with a null pointer and still gets the font's height.
  if (d == nullptr || size == nullptr || length < 0 || (text == nullptr && length > 0)) {
    return FALSE;
  }
  *size = MeasureText(CurrentFont(d), ToUtf8(text, static_cast<size_t>(length)));
  return TRUE;
}

int GetTextFaceA(HDC dc, int count, LPSTR face) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return 0;
  const char* name = CurrentFont(d)->log.lfFaceName;
  int len = static_cast<int>(std::strlen(name));
  // The size query counts the terminator, the copy below does not: "MS Sans Serif" gives 14 here,
  // while a buffer of 5 receives "MS S" and returns 4.
  if (face == nullptr) return len + 1;
  if (count <= 0) return 0;
  int n = std::min(len, count - 1);
  std::memcpy(face, name, static_cast<size_t>(n));
  face[n] = '\0';
  return n;
}

LONG GetDialogBaseUnits() {
  SIZE units = FontBaseUnits(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
  // Width in the low word, height in the high word.
  return MAKELONG(static_cast<WORD>(units.cx), static_cast<WORD>(units.cy));
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return CLR_INVALID;
  COLORREF old = d->state.text_color;
  // Dropping the top byte keeps CLR_INVALID from ever being a stored colour, so that return value
  // always means failure.
  d->state.text_color = color & 0xFFFFFF;
  return old;
}

COLORREF GetTextColor(HDC dc) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  return d == nullptr ? CLR_INVALID : d->state.text_color;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return CLR_INVALID;
  COLORREF old = d->state.bk_color;
  d->state.bk_color = color & 0xFFFFFF;
  return old;
}

COLORREF GetBkColor(HDC dc) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  return d == nullptr ? CLR_INVALID : d->state.bk_color;
}

int SetBkMode(HDC dc, int mode) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  // 0 is neither of the two modes, so it can stand for failure.
  if (d == nullptr || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  int old = d->state.bk_mode;
  d->state.bk_mode = mode;
  return old;
}

int GetBkMode(HDC dc) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  return d == nullptr ? 0 : d->state.bk_mode;
}

UINT SetTextAlign(HDC dc, UINT align) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return static_cast<UINT>(GDI_ERROR);
  UINT old = d->state.text_align;
  // Stored as given; ExtTextOutA picks out the bits it knows when it draws.
  d->state.text_align = align;
  return old;
}

UINT GetTextAlign(HDC dc) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  return d == nullptr ? static_cast<UINT>(GDI_ERROR) : d->state.text_align;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                 const int* dx) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  // Calls with a spacing array fail as a whole; nothing is drawn and the position does not move.
  if (d == nullptr || dx != nullptr || (text == nullptr && length > 0)) return FALSE;
  FontObject* font = CurrentFont(d);
  std::string ansi(text != nullptr ? text : "", length);
  int width = MeasureAnsi(font, ansi);
  const TEXTMETRICA& tm = font->metrics;
  UINT align = d->state.text_align;
  // With TA_UPDATECP the x and y arguments are ignored and the DC's current position is used.
  if (align & TA_UPDATECP) {
    x = d->state.position.x;
    y = d->state.position.y;
  }
  int left = x;
  // TA_CENTER (6) contains the bit of TA_RIGHT (2), so it serves as the mask, and the cases
  // compare whole values.
  switch (align & TA_CENTER) {
    case TA_CENTER:
      left = x - width / 2;
      break;
    case TA_RIGHT:
      left = x - width;
      break;
    default:
      break;
  }
  int top = y;
  // TA_BASELINE (24) contains the bit of TA_BOTTOM (8), so it has to be tested first and in full.
  if ((align & TA_BASELINE) == TA_BASELINE) {
    top = y - tm.tmAscent;
  } else if (align & TA_BOTTOM) {
    top = y - tm.tmHeight;
  }
  // Left-aligned text moves the position to its right end, right-aligned text to its left end, and
  // centred text leaves it alone.
  if (align & TA_UPDATECP) {
    if ((align & TA_CENTER) == TA_LEFT) d->state.position.x = x + width;
    if ((align & TA_CENTER) == TA_RIGHT) d->state.position.x = x - width;
  }

  cairo_t* cr = CreateCairo(d);
  // A rectangle without either flag has no effect.
  if (rect != nullptr && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    RECT s = LogicalRectToSurface(d, *rect);
    if (options & ETO_OPAQUE) {
      FillSurfaceRect(cr, s.left, s.top, s.right - s.left, s.bottom - s.top, d->state.bk_color);
    }
    if (options & ETO_CLIPPED) {
      cairo_rectangle(cr, s.left, s.top, s.right - s.left, s.bottom - s.top);
      cairo_clip(cr);
    }
  }
  double sx, sy;
  ToSurface(d, left, top, &sx, &sy);
  // This is separate from ETO_OPAQUE: it fills only the text's own cell, and must come before the
  // text that goes on top.
  if (d->state.bk_mode == OPAQUE && !ansi.empty()) {
    FillSurfaceRect(cr, sx, sy, width, tm.tmHeight, d->state.bk_color);
  }
  ShowRun(cr, font, sx, sy, ansi, d->state.text_color);
  cairo_destroy(cr);
  return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  // A negative length is refused here; it does not mean a zero-terminated string as it does in
  // DrawTextA.
  if (length < 0) return FALSE;
  return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<UINT>(length), nullptr);
}

namespace {

// One line of DrawTextA: its text without prefixes and the byte of its
// mnemonic (-1: none).
struct TextLine {
  std::string text;
  // A byte offset into the stripped text. Whatever shortens or splits the text has to move or
  // clear it too.
  int mnemonic = -1;
  // Set by DrawTextA once the text is final, after any ellipsis.
  int width = 0;
};

struct TextFormat {
  FontObject* font = nullptr;
  int tab_width = 0;  // 0: tabs are not expanded
};

// The width of a line with its tabs expanded to stops of tab_width.
int LineWidth(const TextFormat& f, const std::string& s) {
  if (f.tab_width <= 0 || s.find('\t') == std::string::npos) return MeasureAnsi(f.font, s);
  int x = 0;
  size_t start = 0;
  while (true) {
    size_t tab = s.find('\t', start);
    x += MeasureAnsi(f.font, s.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) break;
    // A tab always moves on, even from exactly on a stop: with a tab_width of 40, 25 goes to 40
    // and 40 goes to 80.
    x = (x / f.tab_width + 1) * f.tab_width;
    start = tab + 1;
  }
  return x;
}

// Strips the & prefixes: "&&" is one &, "&x" marks x.
TextLine StripPrefixes(const std::string& s, bool prefixes) {
  TextLine line;
  if (!prefixes) {
    line.text = s;
    return line;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        line.text += '&';
        ++i;
        continue;
      }
      // "E&xit" becomes "Exit" with mnemonic 1. With several marks the last one wins, and a lone &
      // at the end is dropped.
      if (i + 1 < s.size()) line.mnemonic = static_cast<int>(line.text.size());
      continue;
    }
    line.text += s[i];
  }
  return line;
}

// Splits a paragraph into lines no wider than `limit` at spaces. A word
// wider than the limit keeps a line of its own.
void WrapParagraph(const TextFormat& f, const TextLine& para, int limit, std::vector<TextLine>* out) {
  const std::string& s = para.text;
  size_t start = 0;
  while (true) {
    size_t end = s.size();
    // For "one two three" with room for nine equal characters, "one two" fits and "three" starts
    // the next line.
    if (LineWidth(f, s.substr(start)) > limit) {
      // The longest run of whole words that fits.
      size_t best = std::string::npos;
      size_t pos = start;
      while (true) {
        size_t space = s.find(' ', pos);
        if (space == std::string::npos) break;
        // The run is measured from the line's start each time, not word by word, so that tabs
        // inside it reach their proper stops.
        if (space > start && LineWidth(f, s.substr(start, space - start)) <= limit) {
          best = space;
          pos = space + 1;
          continue;
        }
        if (best == std::string::npos && space > start) best = space;  // a long first word
        break;
      }
      if (best != std::string::npos) end = best;
    }
    TextLine line;
    line.text = s.substr(start, end - start);
    while (!line.text.empty() && line.text.back() == ' ') line.text.pop_back();
    // Turns the paragraph offset into an offset in this line: a mark at byte 8 becomes 0 in a line
    // that starts at 8.
    if (para.mnemonic >= static_cast<int>(start) && para.mnemonic < static_cast<int>(end)) {
      line.mnemonic = para.mnemonic - static_cast<int>(start);
      // The mark was on a space that has just been trimmed.
      if (line.mnemonic >= static_cast<int>(line.text.size())) line.mnemonic = -1;
    }
    // An empty paragraph also gets here and adds an empty line, so blank lines keep their height.
    out->push_back(line);
    if (end >= s.size()) break;
    start = end;
    while (start < s.size() && s[start] == ' ') ++start;
    // Only spaces were left after the break; they make no line of their own.
    if (start >= s.size()) break;
  }
}

void AddEllipsis(const TextFormat& f, TextLine* line, int limit) {
  if (LineWidth(f, line->text) <= limit) return;
  std::string t = line->text;
  while (!t.empty() && LineWidth(f, t + "...") > limit) t.pop_back();
  // If not even the dots fit, they are kept alone and may be wider than the limit.
  line->text = t + "...";
  // Without this the underline would end up beneath one of the dots.
  if (line->mnemonic >= static_cast<int>(t.size())) line->mnemonic = -1;
}

}  // namespace

int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format) {
  GDI_LOCK;
  DcObject* d = ResolveDc(dc);
  if (d == nullptr || rect == nullptr || (text == nullptr && length != 0)) return 0;
  // Held well inside int, so that the sums below cannot overflow.
  auto hold = [](LONG v) { return std::clamp<LONG>(v, -(1 << 29), 1 << 29); };
  const RECT r{hold(rect->left), hold(rect->top), hold(rect->right), hold(rect->bottom)};
  // Any negative length means that the text ends at its zero byte.
  std::string all = text == nullptr ? std::string()
                    : length < 0   ? std::string(text)
                                   : std::string(text, static_cast<size_t>(length));
  TextFormat f;
  f.font = CurrentFont(d);
  const TEXTMETRICA& tm = f.font->metrics;
  // With DT_TABSTOP, bits 8 to 15 are the tab size and none of the flags there.
  const int tab_chars = (format & DT_TABSTOP) ? static_cast<int>((format >> 8) & 0xFF) : 8;
  // Must come after the tab size is read and before the flags are tested: DT_NOCLIP, DT_CALCRECT
  // and DT_NOPREFIX lie in these bits.
  if (format & DT_TABSTOP) format &= ~0xFF00u;
  if (format & DT_EXPANDTABS) {
    int chars = tab_chars;
    // Eight characters of width 6 give stops every 48 pixels. At least 1 is needed, because 0
    // means that tabs are not expanded.
    f.tab_width = std::max(1, chars * std::max<int>(1, tm.tmAveCharWidth));
  } else {
    std::replace(all.begin(), all.end(), '\t', ' ');
  }
  const bool prefixes = !(format & DT_NOPREFIX);
  const bool single = (format & DT_SINGLELINE) != 0;
  const int limit = std::max<int>(0, r.right - r.left);

  // Paragraphs, then lines.
  std::vector<TextLine> lines;
  std::vector<std::string> paragraphs;
  if (single) {
    std::string one = all;
    for (char& c : one) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    paragraphs.push_back(one);
  } else {
    std::string cur;
    for (size_t i = 0; i < all.size(); ++i) {
      char c = all[i];
      if (c == '\r' || c == '\n') {
        paragraphs.push_back(cur);
        cur.clear();
        // A CR LF pair is one break, while a CR or LF alone is one too: "a\r\n\r\nb" gives "a", an
        // empty paragraph and "b".
        if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
      } else {
        cur += c;
      }
    }
    // Added even when empty, so empty text is one line high and "a\n" has two lines.
    paragraphs.push_back(cur);
  }
  for (const std::string& p : paragraphs) {
    TextLine para = StripPrefixes(p, prefixes);
    if ((format & DT_WORDBREAK) && !single) {
      WrapParagraph(f, para, limit, &lines);
    } else {
      lines.push_back(para);
    }
  }
  const int line_height = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  int max_width = 0;
  for (TextLine& line : lines) {
    // All three ellipsis styles cut at the end of the line. This comes before the measuring, so
    // the width includes the dots.
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) AddEllipsis(f, &line, limit);
    line.width = LineWidth(f, line.text);
    max_width = std::max(max_width, line.width);
  }
  const int text_height = line_height * static_cast<int>(lines.size());

  // Nothing is drawn. Left and top stay as given, and the right edge moves to the widest line,
  // which can make the rectangle narrower or wider.
  if (format & DT_CALCRECT) {
    rect->right = r.left + max_width;
    rect->bottom = r.top + text_height;
    return text_height;
  }

  int top = r.top;
  if (single && (format & DT_VCENTER)) {
    // For a rectangle 30 high and text of 16 the offset is 7. Several lines always start at the
    // top.
    top = r.top + (r.bottom - r.top - text_height) / 2;
  } else if (single && (format & DT_BOTTOM)) {
    top = r.bottom - text_height;
  }

  cairo_t* cr = CreateCairo(d);
  if (!(format & DT_NOCLIP)) {
    RECT s = LogicalRectToSurface(d, r);
    cairo_rectangle(cr, s.left, s.top, s.right - s.left, s.bottom - s.top);
    cairo_clip(cr);
  }
  const bool show_underline = !(format & DT_HIDEPREFIX);
  const bool only_prefix = (format & DT_PREFIXONLY) != 0;
  int y = top;
  for (const TextLine& line : lines) {
    int x = r.left;
    if (format & DT_CENTER) {
      // A line wider than the rectangle sticks out on both sides: a limit of 50 and a width of 80
      // give -15.
      x = r.left + (limit - line.width) / 2;
    } else if (format & DT_RIGHT) {
      x = r.right - line.width;
    }
    double sx, sy;
    ToSurface(d, x, y, &sx, &sy);
    if (!only_prefix) {
      if (d->state.bk_mode == OPAQUE && line.width > 0) {
        FillSurfaceRect(cr, sx, sy, line.width, tm.tmHeight, d->state.bk_color);
      }
      if (f.tab_width > 0 && line.text.find('\t') != std::string::npos) {
        size_t start = 0;
        while (true) {
          size_t tab = line.text.find('\t', start);
          std::string run = line.text.substr(start, tab == std::string::npos ? tab : tab - start);
          // Each run starts at the width of all that precedes it, tabs included, so the drawing
          // agrees with LineWidth. With stops of 40, the "c" of "ab\tc" is drawn at 40 when "ab"
          // is narrower than that.
          int run_x = start == 0 ? 0 : LineWidth(f, line.text.substr(0, start));
          ShowRun(cr, f.font, sx + run_x, sy, run, d->state.text_color);
          if (tab == std::string::npos) break;
          start = tab + 1;
        }
      } else {
        ShowRun(cr, f.font, sx, sy, line.text, d->state.text_color);
      }
    }
    // DT_PREFIXONLY skips the text above but still gets here, so just the underline is drawn.
    if (line.mnemonic >= 0 && show_underline) {
      int ux = LineWidth(f, line.text.substr(0, static_cast<size_t>(line.mnemonic)));
      // The width of the marked character is the difference between two measurements from the
      // line's start.
      int uw = LineWidth(f, line.text.substr(0, static_cast<size_t>(line.mnemonic) + 1)) - ux;
      SetSourceColor(cr, d->state.text_color);
      cairo_rectangle(cr, sx + ux, sy + tm.tmAscent + 1, std::max(1, uw), 1);
      cairo_fill(cr);
    }
    y += line_height;
  }
  cairo_destroy(cr);
  // The distance from the rectangle's top to the bottom of the text: an offset of 7 and a height
  // of 16 return 23.
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return top - r.top + text_height;
  return text_height;
}

}  // namespace platform::ui
