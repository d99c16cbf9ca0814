// The drawing part of the window layer: device contexts, pens, brushes,
// fonts, text, bitmaps, icons, image lists, regions, the system colours and
// metrics, with the Windows names and documented values the programs use.
//
// Drawing goes through Cairo onto 32-bit surfaces; text is laid out by Pango
// on fontconfig. Every face a program names is drawn with DejaVu Sans
// (DejaVu Sans Mono for a fixed-pitch font), so pictures are the same on
// every machine. The screen is 96 pixels per inch.
//
// Handles carry a generation count: once an object is deleted its handle
// fails cleanly in every call (FALSE, 0, nullptr, GDI_ERROR or CLR_INVALID
// as the call documents), it never reaches freed memory. Deleting a pen,
// brush or font that is still selected into a DC is deferred until it is
// deselected; deleting a bitmap selected into a memory DC is refused.
//
// Thread contract: every call is safe from any thread; all drawing state is
// guarded by one lock, so calls are serialised. A DC should still be used by
// one thread at a time, as on Windows.
#pragma once

#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui {

using HANDLE = void*;
using PVOID = void*;

// ---------------------------------------------------------------------------
// System colours: the COLOR_* indexes are in User.h; these two follow them.
// A class brush of (HBRUSH)(COLOR_x + 1) and FillRect with such a brush
// paint the system colour.
inline constexpr int COLOR_MENUHILIGHT = 29;
inline constexpr int COLOR_MENUBAR = 30;

// The classic colours. An unknown index gives 0 (black).
DWORD GetSysColor(int index);
// A shared solid brush of the colour; never freed (DeleteObject ignores it).
// nullptr for an unknown index.
HBRUSH GetSysColorBrush(int index);

// ---------------------------------------------------------------------------
// System metrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CXFIXEDFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CYFIXEDFRAME = 8;
inline constexpr int SM_CYVTHUMB = 9;
inline constexpr int SM_CXHTHUMB = 10;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_MOUSEPRESENT = 19;
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_SWAPBUTTON = 23;
inline constexpr int SM_CXMIN = 28;
inline constexpr int SM_CYMIN = 29;
inline constexpr int SM_CXSIZE = 30;
inline constexpr int SM_CYSIZE = 31;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CXSIZEFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CYSIZEFRAME = 33;
inline constexpr int SM_CXMINTRACK = 34;
inline constexpr int SM_CYMINTRACK = 35;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXICONSPACING = 38;
inline constexpr int SM_CYICONSPACING = 39;
inline constexpr int SM_MENUDROPALIGNMENT = 40;
inline constexpr int SM_CMOUSEBUTTONS = 43;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CYSMCAPTION = 51;
inline constexpr int SM_CXSMSIZE = 52;
inline constexpr int SM_CYSMSIZE = 53;
inline constexpr int SM_CXMENUSIZE = 54;
inline constexpr int SM_CYMENUSIZE = 55;
inline constexpr int SM_CXMAXTRACK = 59;
inline constexpr int SM_CYMAXTRACK = 60;
inline constexpr int SM_CXMAXIMIZED = 61;
inline constexpr int SM_CYMAXIMIZED = 62;
inline constexpr int SM_CXDRAG = 68;
inline constexpr int SM_CYDRAG = 69;
inline constexpr int SM_CXMENUCHECK = 71;
inline constexpr int SM_CYMENUCHECK = 72;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;
inline constexpr int SM_CXFOCUSBORDER = 83;
inline constexpr int SM_CYFOCUSBORDER = 84;

// The classic metrics at 96 pixels per inch; the screen is 1024 x 768 on the
// headless host (the X11 host sets its own). An unknown index gives 0.
int GetSystemMetrics(int index);

// ---------------------------------------------------------------------------
// Fonts.
inline constexpr int LF_FACESIZE = 32;

inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_THIN = 100;
inline constexpr int FW_EXTRALIGHT = 200;
inline constexpr int FW_LIGHT = 300;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_REGULAR = 400;
inline constexpr int FW_MEDIUM = 500;
inline constexpr int FW_SEMIBOLD = 600;
inline constexpr int FW_BOLD = 700;
inline constexpr int FW_EXTRABOLD = 800;
inline constexpr int FW_HEAVY = 900;

inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;
inline constexpr BYTE OEM_CHARSET = 255;

inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_STRING_PRECIS = 1;
inline constexpr BYTE OUT_CHARACTER_PRECIS = 2;
inline constexpr BYTE OUT_STROKE_PRECIS = 3;
inline constexpr BYTE OUT_TT_PRECIS = 4;
inline constexpr BYTE OUT_DEVICE_PRECIS = 5;
inline constexpr BYTE OUT_RASTER_PRECIS = 6;
inline constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
inline constexpr BYTE OUT_OUTLINE_PRECIS = 8;

inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE CLIP_CHARACTER_PRECIS = 1;
inline constexpr BYTE CLIP_STROKE_PRECIS = 2;

inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DRAFT_QUALITY = 1;
inline constexpr BYTE PROOF_QUALITY = 2;
inline constexpr BYTE NONANTIALIASED_QUALITY = 3;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;
inline constexpr BYTE CLEARTYPE_QUALITY = 5;

inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE FF_SCRIPT = 0x40;
inline constexpr BYTE FF_DECORATIVE = 0x50;

// tmPitchAndFamily bits. As on Windows, TMPF_FIXED_PITCH set means the font
// is of variable pitch.
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;
inline constexpr BYTE TMPF_VECTOR = 0x02;
inline constexpr BYTE TMPF_TRUETYPE = 0x04;

// lfHeight < 0: the character (em) height in pixels; > 0: the cell height
// (ascent + descent) in pixels; 0: the default size (as SYSTEM_FONT's cell).
struct LOGFONTA {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};
using LPLOGFONTA = LOGFONTA*;

struct TEXTMETRICA {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  LONG tmOverhang = 0;
  LONG tmDigitizedAspectX = 0;
  LONG tmDigitizedAspectY = 0;
  BYTE tmFirstChar = 0;
  BYTE tmLastChar = 0;
  BYTE tmDefaultChar = 0;
  BYTE tmBreakChar = 0;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
};
using LPTEXTMETRICA = TEXTMETRICA*;

// A new font; nullptr only when `log` is null. The face name is kept (as
// GetTextFaceA and GetObjectA report it) but drawn with DejaVu Sans, or
// DejaVu Sans Mono for FIXED_PITCH or a fixed face ("Courier", "Courier New",
// "Lucida Console", "Fixedsys", "Terminal", or a name with "Mono").
HFONT CreateFontIndirectA(const LOGFONTA* log);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strike_out, DWORD char_set,
                  DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCSTR face);

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// The width and height of `text` (length bytes) in the DC's font; the height
// is tmHeight. Tabs and & are measured as the characters they are.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
// Copies the selected font's face name; returns the characters copied
// (without the terminator), 0 on failure. With a null buffer returns the
// length plus one.
int GetTextFaceA(HDC dc, int count, LPSTR face);

// Base units of the system font: MAKELONG(average width, height).
LONG GetDialogBaseUnits();

// ---------------------------------------------------------------------------
// Text.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;

inline constexpr UINT DT_TOP = 0x00000000;
inline constexpr UINT DT_LEFT = 0x00000000;
inline constexpr UINT DT_CENTER = 0x00000001;
inline constexpr UINT DT_RIGHT = 0x00000002;
inline constexpr UINT DT_VCENTER = 0x00000004;
inline constexpr UINT DT_BOTTOM = 0x00000008;
inline constexpr UINT DT_WORDBREAK = 0x00000010;
inline constexpr UINT DT_SINGLELINE = 0x00000020;
inline constexpr UINT DT_EXPANDTABS = 0x00000040;
inline constexpr UINT DT_TABSTOP = 0x00000080;
inline constexpr UINT DT_NOCLIP = 0x00000100;
inline constexpr UINT DT_EXTERNALLEADING = 0x00000200;
inline constexpr UINT DT_CALCRECT = 0x00000400;
inline constexpr UINT DT_NOPREFIX = 0x00000800;
inline constexpr UINT DT_INTERNAL = 0x00001000;
inline constexpr UINT DT_EDITCONTROL = 0x00002000;
inline constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
inline constexpr UINT DT_END_ELLIPSIS = 0x00008000;
inline constexpr UINT DT_MODIFYSTRING = 0x00010000;
inline constexpr UINT DT_RTLREADING = 0x00020000;
inline constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;
inline constexpr UINT DT_HIDEPREFIX = 0x00100000;
inline constexpr UINT DT_PREFIXONLY = 0x00200000;

inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;

COLORREF SetTextColor(HDC dc, COLORREF color);  // the old colour; CLR_INVALID on failure
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);  // the old mode; 0 on failure
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);  // the old alignment; GDI_ERROR on failure
UINT GetTextAlign(HDC dc);

// One line of text at (x, y) aligned as SetTextAlign says, no prefix or tab
// processing; an OPAQUE background fills the text's cell with the
// background colour.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
// TextOutA with ETO_OPAQUE (fill `rect` with the background colour first)
// and ETO_CLIPPED (clip to `rect`). Per-character advances (`dx`) are not
// supported and must be null.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                 const int* dx);
// Formats text in `rect`: DT_LEFT/CENTER/RIGHT, DT_TOP/VCENTER/BOTTOM (the
// vertical ones with DT_SINGLELINE), DT_WORDBREAK, DT_EXPANDTABS (stops of 8
// average characters), DT_NOPREFIX, DT_HIDEPREFIX, DT_PREFIXONLY,
// DT_END_ELLIPSIS, DT_NOCLIP, DT_CALCRECT (sets rect's right and bottom,
// draws nothing). "&x" underlines x, "&&" is one &. A length of -1 means a
// zero-terminated text. Returns the height of the text, 0 on failure.
int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format);

// ---------------------------------------------------------------------------
// Pens and brushes.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;
inline constexpr int PS_INSIDEFRAME = 6;

inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = 1;
inline constexpr UINT BS_HATCHED = 2;
inline constexpr UINT BS_PATTERN = 3;

inline constexpr int HS_HORIZONTAL = 0;
inline constexpr int HS_VERTICAL = 1;
inline constexpr int HS_FDIAGONAL = 2;
inline constexpr int HS_BDIAGONAL = 3;
inline constexpr int HS_CROSS = 4;
inline constexpr int HS_DIAGCROSS = 5;

struct LOGPEN {
  UINT lopnStyle = 0;
  POINT lopnWidth;
  COLORREF lopnColor = 0;
};
struct LOGBRUSH {
  UINT lbStyle = 0;
  COLORREF lbColor = 0;
  ULONG_PTR lbHatch = 0;
};

HPEN CreatePen(int style, int width, COLORREF color);  // nullptr for an unknown style
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// An 8 x 8 (or the bitmap's size) tiled pattern; a monochrome bitmap's set
// bits take the DC's background colour and its clear bits the text colour.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

// ---------------------------------------------------------------------------
// Stock objects and object handling.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int SYSTEM_FIXED_FONT = 16;
inline constexpr int DEFAULT_GUI_FONT = 17;

inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_REGION = 8;
inline constexpr DWORD OBJ_MEMDC = 10;

inline constexpr int GDI_ERROR = -1;
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

// A stock object; nullptr for an unknown index.
HGDIOBJ GetStockObject(int index);
// Selects a pen, brush, font or bitmap (memory DCs only) and returns the
// one it replaces; nullptr on failure (stale handle, a bitmap into a window
// DC, a bitmap already selected into another DC). A region sets the clip
// (as SelectClipRgn) and returns the region type.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees a pen, brush, font, bitmap or region. Stock and system objects are
// left alone (TRUE). A selected pen, brush or font is freed when it is
// deselected; its handle fails at once. A selected bitmap is refused (FALSE).
BOOL DeleteObject(HGDIOBJ object);
// Fills a LOGPEN, LOGBRUSH, LOGFONTA or BITMAP; returns the bytes written,
// or the size needed with a null buffer; 0 on failure.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
DWORD GetObjectType(HGDIOBJ object);  // OBJ_*; 0 for a stale handle
HGDIOBJ GetCurrentObject(HDC dc, UINT type);

// ---------------------------------------------------------------------------
// Device contexts.
inline constexpr int DRIVERVERSION = 0;
inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int ASPECTX = 40;
inline constexpr int ASPECTY = 42;
inline constexpr int ASPECTXY = 44;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int DT_RASDISPLAY = 1;  // TECHNOLOGY

// 96 pixels per inch; HORZRES/VERTRES the screen (for every DC, memory DCs
// too, as they are compatible with the screen); BITSPIXEL 32. 0 for an
// unknown index or a stale DC.
int GetDeviceCaps(HDC dc, int index);

// A memory DC compatible with `dc` (any DC or nullptr) holding a 1 x 1
// monochrome bitmap until a bitmap is selected.
HDC CreateCompatibleDC(HDC dc);
// Frees a memory DC (a window DC is freed by ReleaseDC/EndPaint).
BOOL DeleteDC(HDC dc);
// Pushes the drawing state; returns its level (1, 2, ...), 0 on failure.
int SaveDC(HDC dc);
// Restores level `saved` (> 0) or the one `-saved` levels back (< 0).
BOOL RestoreDC(HDC dc, int saved);

inline constexpr int MM_TEXT = 1;
inline constexpr int MM_LOMETRIC = 2;
inline constexpr int MM_HIMETRIC = 3;
inline constexpr int MM_LOENGLISH = 4;
inline constexpr int MM_HIENGLISH = 5;
inline constexpr int MM_TWIPS = 6;
inline constexpr int MM_ISOTROPIC = 7;
inline constexpr int MM_ANISOTROPIC = 8;

inline constexpr int GM_COMPATIBLE = 1;
inline constexpr int GM_ADVANCED = 2;

inline constexpr DWORD MWT_IDENTITY = 1;
inline constexpr DWORD MWT_LEFTMULTIPLY = 2;
inline constexpr DWORD MWT_RIGHTMULTIPLY = 3;

struct XFORM {
  float eM11 = 1;
  float eM12 = 0;
  float eM21 = 0;
  float eM22 = 1;
  float eDx = 0;
  float eDy = 0;
};

// Mapping: device = viewport_org + (world(logical) - window_org) *
// viewport_ext / window_ext. MM_TEXT keeps extents of 1; MM_ISOTROPIC and
// MM_ANISOTROPIC take SetWindowExtEx/SetViewportExtEx; the metric modes map
// at 96 pixels per inch with y upwards. Text keeps its pixel size under any
// mapping (fonts are not scaled by the mapping).
int SetMapMode(HDC dc, int mode);  // the old mode; 0 on failure
int GetMapMode(HDC dc);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC dc, POINT* org);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC dc, POINT* org);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* old);
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* old);
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* old);
int SetGraphicsMode(HDC dc, int mode);  // the old mode; 0 on failure
int GetGraphicsMode(HDC dc);
// World transforms need GM_ADVANCED (else FALSE), as on Windows.
BOOL SetWorldTransform(HDC dc, const XFORM* xform);
BOOL GetWorldTransform(HDC dc, XFORM* xform);
BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode);
BOOL DPtoLP(HDC dc, POINT* points, int count);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old);

// ---------------------------------------------------------------------------
// Regions and clipping. Regions are in device coordinates.
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);  // region type; ERROR on failure
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT* rect);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
// The DC's clip becomes a copy of `region` (nullptr: no clip of its own),
// always within the window's visible area.
int SelectClipRgn(HDC dc, HRGN region);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);  // logical
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);    // logical
int GetClipBox(HDC dc, RECT* rect);  // logical; the region type, ERROR on failure

// ---------------------------------------------------------------------------
// Drawing.
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_MASKNOTPEN = 3;
inline constexpr int R2_NOTCOPYPEN = 4;
inline constexpr int R2_MASKPENNOT = 5;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTMASKPEN = 8;
inline constexpr int R2_MASKPEN = 9;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_MERGENOTPEN = 12;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_MERGEPENNOT = 14;
inline constexpr int R2_MERGEPEN = 15;
inline constexpr int R2_WHITE = 16;

// Raster operations of PatBlt and BitBlt.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

int SetROP2(HDC dc, int mode);  // line drawing mode; the old one, 0 on failure
int GetROP2(HDC dc);

COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside the clip
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Rectangles are right and bottom exclusive, as on Windows.
// FillRect takes a brush or (HBRUSH)(COLOR_x + 1).
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);  // a 1-pixel frame
BOOL InvertRect(HDC dc, const RECT* rect);
// Outline with the pen, inside with the brush.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL GetCurrentPositionEx(HDC dc, POINT* position);
// A line from the current position up to, not including, (x, y).
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
// The raster operation of the brush on the rectangle: PATCOPY, PATINVERT
// (XOR: twice restores), DSTINVERT, BLACKNESS, WHITENESS.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// SRCCOPY, SRCPAINT, SRCAND, SRCINVERT, SRCERASE, NOTSRCCOPY, MERGECOPY,
// MERGEPAINT, PATCOPY, PATINVERT, DSTINVERT, BLACKNESS and WHITENESS. A
// colour source blitted onto a monochrome bitmap gives white where it has
// the source DC's background colour, black elsewhere; a monochrome source
// onto colour takes the destination's text (black bits) and background
// (white bits) colours, as on Windows.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
            DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
                int src_width, int src_height, DWORD rop);

// DrawEdge.
inline constexpr UINT BDR_RAISEDOUTER = 0x0001;
inline constexpr UINT BDR_SUNKENOUTER = 0x0002;
inline constexpr UINT BDR_RAISEDINNER = 0x0004;
inline constexpr UINT BDR_SUNKENINNER = 0x0008;
inline constexpr UINT BDR_OUTER = 0x0003;
inline constexpr UINT BDR_INNER = 0x000C;
inline constexpr UINT BDR_RAISED = 0x0005;
inline constexpr UINT BDR_SUNKEN = 0x000A;
inline constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;

inline constexpr UINT BF_LEFT = 0x0001;
inline constexpr UINT BF_TOP = 0x0002;
inline constexpr UINT BF_RIGHT = 0x0004;
inline constexpr UINT BF_BOTTOM = 0x0008;
inline constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT;
inline constexpr UINT BF_TOPRIGHT = BF_TOP | BF_RIGHT;
inline constexpr UINT BF_BOTTOMLEFT = BF_BOTTOM | BF_LEFT;
inline constexpr UINT BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
inline constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr UINT BF_DIAGONAL = 0x0010;
inline constexpr UINT BF_MIDDLE = 0x0800;
inline constexpr UINT BF_SOFT = 0x1000;
inline constexpr UINT BF_ADJUST = 0x2000;
inline constexpr UINT BF_FLAT = 0x4000;
inline constexpr UINT BF_MONO = 0x8000;

// The classic 3-D edges: raised outer light/dark-shadow, raised inner
// highlight/shadow, sunken the reverse. BF_FLAT draws the outer line in the
// shadow colour, BF_MONO in the window frame colour. BF_MIDDLE fills the
// inside (button face, or the window colour with BF_MONO). BF_ADJUST
// shrinks `rect` by the lines drawn. BF_DIAGONAL is not supported (FALSE).
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
// A dotted rectangle drawn with XOR: a second call removes it.
BOOL DrawFocusRect(HDC dc, const RECT* rect);

// ---------------------------------------------------------------------------
// Bitmaps.
struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 0;
  WORD bmBitsPixel = 0;
  LPVOID bmBits = nullptr;
};

// A bitmap of the DC's format (32 bits; monochrome for a memory DC that
// holds its initial monochrome bitmap), black. nullptr for a size <= 0.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 1 bit per pixel (rows padded to 16 bits, set bits white) or 32 bits per
// pixel (BGRA, as on Windows); other depths are refused. `bits` may be null
// (black).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;

inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
inline constexpr UINT LR_MONOCHROME = 0x0001;
inline constexpr UINT LR_LOADFROMFILE = 0x0010;
inline constexpr UINT LR_LOADTRANSPARENT = 0x0020;
inline constexpr UINT LR_DEFAULTSIZE = 0x0040;
inline constexpr UINT LR_LOADMAP3DCOLORS = 0x1000;
inline constexpr UINT LR_CREATEDIBSECTION = 0x2000;
inline constexpr UINT LR_SHARED = 0x8000;

// A program's bitmap resource (its PNG), nullptr when there is none.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
// A bitmap, icon or cursor resource, scaled to cx x cy when they are not 0
// (icons: LR_DEFAULTSIZE or 0 gives the resource's own size). A bitmap
// loaded with LR_LOADTRANSPARENT has the colour of its top-left pixel
// replaced by COLOR_WINDOW. LR_LOADFROMFILE is not supported (nullptr).
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);

// ---------------------------------------------------------------------------
// Icons.
inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCEA(32512);
inline const LPCSTR IDI_HAND = MAKEINTRESOURCEA(32513);
inline const LPCSTR IDI_ERROR = MAKEINTRESOURCEA(32513);
inline const LPCSTR IDI_QUESTION = MAKEINTRESOURCEA(32514);
inline const LPCSTR IDI_EXCLAMATION = MAKEINTRESOURCEA(32515);
inline const LPCSTR IDI_WARNING = MAKEINTRESOURCEA(32515);
inline const LPCSTR IDI_ASTERISK = MAKEINTRESOURCEA(32516);
inline const LPCSTR IDI_INFORMATION = MAKEINTRESOURCEA(32516);
inline const LPCSTR IDI_WINLOGO = MAKEINTRESOURCEA(32517);

inline constexpr UINT DI_MASK = 0x0001;
inline constexpr UINT DI_IMAGE = 0x0002;
inline constexpr UINT DI_NORMAL = 0x0003;
inline constexpr UINT DI_COMPAT = 0x0004;
inline constexpr UINT DI_DEFAULTSIZE = 0x0008;

struct ICONINFO {
  BOOL fIcon = TRUE;
  DWORD xHotspot = 0;
  DWORD yHotspot = 0;
  HBITMAP hbmMask = nullptr;
  HBITMAP hbmColor = nullptr;
};

// A system icon (instance nullptr and IDI_*: drawn by the layer, shared) or
// a program's icon resource (32 x 32). nullptr when there is none.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// From a colour bitmap and a mask (white = transparent); the bitmaps are
// copied. nullptr on failure.
HICON CreateIconIndirect(const ICONINFO* info);
HICON CopyIcon(HICON icon);
// Frees an icon made by CreateIconIndirect, CopyIcon, ImageList_GetIcon or
// LoadImageA without LR_SHARED; shared icons are left (TRUE).
BOOL DestroyIcon(HICON icon);
// Cursors are icons with a hot spot: the same rules. The system cursors
// (IDC_*) and those of LoadCursorA are shared and left alone (TRUE).
BOOL DestroyCursor(HCURSOR cursor);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// cx/cy 0 with DI_DEFAULTSIZE: SM_CXICON; 0 without it: the icon's own size.
// `step` and `flicker_brush` are ignored (the icon is drawn straight on).
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step,
                HBRUSH flicker_brush, UINT flags);

// ---------------------------------------------------------------------------
// Image lists.
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

inline constexpr UINT ILC_MASK = 0x00000001;
inline constexpr UINT ILC_COLOR = 0x00000000;
inline constexpr UINT ILC_COLORDDB = 0x000000FE;
inline constexpr UINT ILC_COLOR4 = 0x00000004;
inline constexpr UINT ILC_COLOR8 = 0x00000008;
inline constexpr UINT ILC_COLOR16 = 0x00000010;
inline constexpr UINT ILC_COLOR24 = 0x00000018;
inline constexpr UINT ILC_COLOR32 = 0x00000020;

inline constexpr UINT ILD_NORMAL = 0x00000000;
inline constexpr UINT ILD_TRANSPARENT = 0x00000001;
inline constexpr UINT ILD_BLEND25 = 0x00000002;
inline constexpr UINT ILD_FOCUS = 0x00000002;
inline constexpr UINT ILD_BLEND50 = 0x00000004;
inline constexpr UINT ILD_SELECTED = 0x00000004;
inline constexpr UINT ILD_BLEND = 0x00000004;
inline constexpr UINT ILD_MASK = 0x00000010;
inline constexpr UINT ILD_IMAGE = 0x00000020;

// A list of cx x cy images. Without ILC_MASK every image is opaque. The
// initial and growth counts only reserve room. nullptr for a size <= 0.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);  // the old one; CLR_NONE on failure
COLORREF ImageList_GetBkColor(HIMAGELIST list);
// Adds the images of a bitmap as wide as a whole number of images (each cx
// pixels, left to right); a mask bitmap's white pixels are transparent.
// Returns the index of the first new image, -1 on failure.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As ImageList_Add, with the pixels of `mask_color` transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask_color);
// Replaces image `index` (-1: adds) with the icon, scaled to the list's size.
// Returns the index, -1 on failure.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// Removes image `index`, or every image for -1.
BOOL ImageList_Remove(HIMAGELIST list, int index);
// ILD_NORMAL fills the transparent pixels with the list's background colour
// when it has one; ILD_TRANSPARENT leaves them; ILD_MASK draws the mask
// (black where the image is, white elsewhere); ILD_BLEND50 (= ILD_SELECTED)
// and ILD_BLEND25 (= ILD_FOCUS) blend the image 50 % and 25 % with the
// highlight colour.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
// dx/dy 0: the whole image; else the top-left part of that size. `bk`
// (CLR_NONE, CLR_DEFAULT or a colour) fills the transparent pixels under
// ILD_NORMAL; `fg` (CLR_DEFAULT: highlight) is the blend colour.
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy,
                      COLORREF bk, COLORREF fg, UINT style);
// A new icon of image `index`; the caller destroys it.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
// A list from a bitmap resource: images cx wide (the bitmap's height high),
// `mask_color` (CLR_NONE: none; CLR_DEFAULT: the top-left pixel)
// transparent. Only IMAGE_BITMAP is supported.
HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow,
                                COLORREF mask_color, UINT type, UINT flags);
inline HIMAGELIST ImageList_LoadBitmapA(HINSTANCE instance, LPCSTR name, int cx, int grow,
                                        COLORREF mask_color) {
  return ImageList_LoadImageA(instance, name, cx, grow, mask_color, IMAGE_BITMAP, 0);
}

// ---------------------------------------------------------------------------
// System parameters.
inline constexpr UINT SPI_GETICONTITLELOGFONT = 0x001F;
inline constexpr UINT SPI_GETNONCLIENTMETRICS = 0x0029;
inline constexpr UINT SPI_GETWORKAREA = 0x0030;

struct NONCLIENTMETRICSA {
  UINT cbSize = sizeof(NONCLIENTMETRICSA);
  int iBorderWidth = 0;
  int iScrollWidth = 0;
  int iScrollHeight = 0;
  int iCaptionWidth = 0;
  int iCaptionHeight = 0;
  LOGFONTA lfCaptionFont;
  int iSmCaptionWidth = 0;
  int iSmCaptionHeight = 0;
  LOGFONTA lfSmCaptionFont;
  int iMenuWidth = 0;
  int iMenuHeight = 0;
  LOGFONTA lfMenuFont;
  LOGFONTA lfStatusFont;
  LOGFONTA lfMessageFont;
};

// SPI_GETICONTITLELOGFONT fills a LOGFONTA (param: its size), SPI_GETWORKAREA
// a RECT (the whole screen), SPI_GETNONCLIENTMETRICS a NONCLIENTMETRICSA
// (cbSize set). FALSE for any other action.
BOOL SystemParametersInfoA(UINT action, UINT param, PVOID data, UINT win_ini);

}  // namespace platform::ui
