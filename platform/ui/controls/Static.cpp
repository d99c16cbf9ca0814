// The STATIC control: texts (with their & mnemonics), icons, bitmaps,
// etched lines and frames, filled rectangles and owner-drawn statics.
#include "platform/ui/WindowInternal.h"
#include "platform/ui/controls/ControlCommon.h"
#include "platform/ui/controls/StandardControls.h"

namespace platform::ui::detail {

namespace {

// Per-window state, fetched by StaticProc on each message. Both image handles may be held at once;
// the style's type decides which one PaintImage draws. Nothing here destroys a handle, so a font
// set with WM_SETFONT has to stay valid while the control can still paint with it.
struct StaticState {
  HFONT font = nullptr;
  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;
};

// The type is a number packed into the low style bits, not a set of flags, so it must be masked
// out and compared for equality; testing a single type with & would match several kinds.
DWORD TypeOf(DWORD style) { return style & SS_TYPEMASK; }

// The image a template or CreateWindowExA names in the window text: an
// integer resource, "#123" or a name.
LPCSTR ImageName(LPCSTR text) {
  // The order of the tests matters: an integer resource is an id disguised as a pointer, so it has
  // to be returned before text[0] is read. Null and empty texts both mean that no image is named.
  if (text == nullptr) return nullptr;
  if (IS_INTRESOURCE(text)) return text;
  if (text[0] == '\0') return nullptr;
  return text;
}

// Resizes the control around its image, keeping its position and z-order. Centred images and
// SS_REALSIZECONTROL keep the size the creator gave, and an empty image changes nothing.
void FitToImage(HWND hwnd, int cx, int cy) {
  DWORD style = WindowStyle(hwnd);
  if (style & (SS_CENTERIMAGE | SS_REALSIZECONTROL)) return;
  if (cx <= 0 || cy <= 0) return;
  // One pixel of sunken edge on each side, matching the inset Paint applies: a 32x32 icon needs a
  // 34x34 control.
  if (style & SS_SUNKEN) {
    cx += 2;
    cy += 2;
  }
  SetWindowPos(hwnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE BitmapSize(HBITMAP bitmap) {
  SIZE size;
  BITMAP bm;
  if (bitmap != nullptr && GetObjectA(bitmap, sizeof(bm), &bm) != 0) {
    size.cx = bm.bmWidth;
    size.cy = bm.bmHeight;
  }
  return size;
}

// Draws only the image that fits the style's type, so a handle of the other kind is stored but
// ignored. `rc` is already inside any sunken edge.
void PaintImage(HWND hwnd, HDC dc, const StaticState& s, RECT rc) {
  DWORD style = WindowStyle(hwnd);
  bool center = (style & SS_CENTERIMAGE) != 0;
  if (TypeOf(style) == SS_ICON && s.icon != nullptr) {
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    int x = rc.left, y = rc.top;
    if (center) {
      // Half the spare space goes on each side: a 32-wide icon in a 100-wide area starts at 34.
      // With an image larger than the area the offset turns negative, (20 - 32) / 2 = -6, so both
      // sides are cropped.
      x = rc.left + (rc.right - rc.left - cx) / 2;
      y = rc.top + (rc.bottom - rc.top - cy) / 2;
    }
    DrawIconEx(dc, x, y, s.icon, cx, cy, 0, nullptr, DI_NORMAL);
  } else if (TypeOf(style) == SS_BITMAP && s.bitmap != nullptr) {
    SIZE size = BitmapSize(s.bitmap);
    int x = rc.left, y = rc.top;
    if (center) {
      x = rc.left + (rc.right - rc.left - size.cx) / 2;
      y = rc.top + (rc.bottom - rc.top - size.cy) / 2;
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, s.bitmap);
    BitBlt(dc, x, y, size.cx, size.cy, mem, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before the DC is deleted; a bitmap still selected into a
    // DC can't be deleted or selected into another one.
    SelectObject(mem, old);
    DeleteDC(mem);
  }
}

// Handles one WM_PAINT. The font is selected before the switch so that the text kinds and an
// owner-drawing parent both use it, and the old one is put back before EndPaint gives up the DC.
void Paint(HWND hwnd, StaticState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  DWORD style = WindowStyle(hwnd);
  DWORD type = TypeOf(style);
  HGDIOBJ old_font = SelectObject(dc, ControlFont(s.font));
  switch (type) {
    case SS_ETCHEDHORZ: {
      HBRUSH brush = SendCtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
      FillRect(dc, &rc, brush);
      // A shadow line with a highlight line right under it reads as a groove. The two lines are
      // why WM_CREATE forces this kind to a height of 2.
      DrawLine(dc, rc.left, rc.top, rc.right, rc.top, GetSysColor(COLOR_3DSHADOW));
      DrawLine(dc, rc.left, rc.top + 1, rc.right, rc.top + 1, GetSysColor(COLOR_3DHILIGHT));
      break;
    }
    case SS_ETCHEDVERT: {
      HBRUSH brush = SendCtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
      FillRect(dc, &rc, brush);
      DrawLine(dc, rc.left, rc.top, rc.left, rc.bottom, GetSysColor(COLOR_3DSHADOW));
      DrawLine(dc, rc.left + 1, rc.top, rc.left + 1, rc.bottom, GetSysColor(COLOR_3DHILIGHT));
      break;
    }
    case SS_ETCHEDFRAME: {
      RECT edge = rc;
      DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
      break;
    }
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT: {
      int color = type == SS_BLACKRECT  ? COLOR_WINDOWFRAME
                  : type == SS_GRAYRECT ? COLOR_3DSHADOW
                                        : COLOR_3DHILIGHT;
      FillRect(dc, &rc, GetSysColorBrush(color));
      break;
    }
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
      int color = type == SS_BLACKFRAME  ? COLOR_WINDOWFRAME
                  : type == SS_GRAYFRAME ? COLOR_3DSHADOW
                                         : COLOR_3DHILIGHT;
      // Only the border is drawn; unlike the rectangle kinds above, the interior is left alone.
      FrameRect(dc, &rc, GetSysColorBrush(color));
      break;
    }
    case SS_OWNERDRAW: {
      DRAWITEMSTRUCT dis;
      dis.CtlType = ODT_STATIC;
      dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = IsEnabled(hwnd) ? 0 : ODS_DISABLED;
      dis.hwndItem = hwnd;
      dis.hDC = dc;
      dis.rcItem = rc;
      // Sent, not posted: `dis` lives on this stack frame and its DC is valid only until EndPaint,
      // so the parent has to finish drawing before the call returns.
      SendMessageA(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      break;
    }
    case SS_ICON:
    case SS_BITMAP: {
      HBRUSH brush = SendCtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
      FillRect(dc, &rc, brush);
      RECT inner = rc;
      if (style & SS_SUNKEN) {
        RECT edge = rc;
        DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
        // Keeps the image off the edge just drawn. FitToImage adds the same two pixels per axis,
        // so a fitted image still fills the inner area exactly.
        inner.left += 1;
        inner.top += 1;
        inner.right -= 1;
        inner.bottom -= 1;
      }
      PaintImage(hwnd, dc, s, inner);
      break;
    }
    default: {  // the text kinds
      HBRUSH brush = SendCtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
      FillRect(dc, &rc, brush);
      RECT inner = rc;
      if (style & SS_SUNKEN) {
        RECT edge = rc;
        DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
        inner.left += 1;
        inner.top += 1;
        inner.right -= 1;
        inner.bottom -= 1;
      }
      UINT format = DT_EXPANDTABS;
      if (type == SS_CENTER)
        format |= DT_CENTER | DT_WORDBREAK;
      else if (type == SS_RIGHT)
        format |= DT_RIGHT | DT_WORDBREAK;
      else if (type == SS_LEFT)
        format |= DT_LEFT | DT_WORDBREAK;
      else
        format |= DT_LEFT | DT_SINGLELINE;  // SS_LEFTNOWORDWRAP, SS_SIMPLE
      if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
      // DT_VCENTER works only together with DT_SINGLELINE, so the word break chosen above has to
      // be taken out again.
      if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
      // The ellipsis kinds share a two-bit field in which SS_WORDELLIPSIS has both bits set. Each
      // is therefore compared after masking; a plain & with SS_ENDELLIPSIS would also match the
      // word kind.
      if ((style & SS_WORDELLIPSIS) == SS_ENDELLIPSIS)
        format |= DT_END_ELLIPSIS;
      else if ((style & SS_WORDELLIPSIS) == SS_PATHELLIPSIS)
        format |= DT_PATH_ELLIPSIS;
      else if ((style & SS_WORDELLIPSIS) == SS_WORDELLIPSIS)
        format |= DT_WORD_ELLIPSIS;
      DrawControlText(dc, RawText(hwnd), inner, format, IsEnabled(hwnd));
      break;
    }
  }
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

// Messages that arrive while there is no state go to the default procedure, so every case below
// can rely on `s`. `style` is read afresh for each message, so later style changes take effect.
LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  StaticState* s = ControlStateFor<StaticState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  DWORD style = WindowStyle(hwnd);
  DWORD type = TypeOf(style);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      if (type == SS_ICON) {
        LPCSTR name = ImageName(cs->lpszName);
        if (name != nullptr) {
          s->icon = LoadIconA(cs->hInstance, name);
          // When the resource isn't found the control keeps its size, and Paint draws just the
          // background.
          if (s->icon != nullptr) {
            FitToImage(hwnd, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
          }
        }
      } else if (type == SS_BITMAP) {
        LPCSTR name = ImageName(cs->lpszName);
        if (name != nullptr) {
          s->bitmap = LoadBitmapA(cs->hInstance, name);
          SIZE size = BitmapSize(s->bitmap);
          FitToImage(hwnd, size.cx, size.cy);
        }
      } else if (type == SS_ETCHEDHORZ && cs->cy != 2) {
        // Skipped when the height is already right, which saves a needless resize. The width stays
        // as the creator asked.
        SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, 2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      } else if (type == SS_ETCHEDVERT && cs->cx != 2) {
        SetWindowPos(hwnd, nullptr, 0, 0, 2, cs->cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_SETTEXT: {
      // An image static keeps its image; a text static redraws its text.
      if (type == SS_ICON || type == SS_BITMAP) return TRUE;
      // The default procedure stores the text and Paint reads it back through RawText, so it runs
      // before the repaint is requested.
      LRESULT r = DefWindowProcA(hwnd, msg, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      // The low word of lparam is the sender's redraw flag; without it the new font shows at the
      // next repaint.
      if (LOWORD(static_cast<uintptr_t>(lparam))) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case STM_SETICON:
    case STM_SETIMAGE: {
      // The two messages carry the handle differently: STM_SETICON in wparam, STM_SETIMAGE in
      // lparam with the image kind in wparam. Cursors share the icon slot.
      bool icon = msg == STM_SETICON || wparam == IMAGE_ICON || wparam == IMAGE_CURSOR;
      HGDIOBJ old;
      if (icon) {
        old = s->icon;
        s->icon =
            msg == STM_SETICON ? reinterpret_cast<HICON>(wparam) : reinterpret_cast<HICON>(lparam);
        if (s->icon != nullptr && type == SS_ICON) {
          FitToImage(hwnd, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        }
      } else if (wparam == IMAGE_BITMAP) {
        old = s->bitmap;
        s->bitmap = reinterpret_cast<HBITMAP>(lparam);
        SIZE size = BitmapSize(s->bitmap);
        if (type == SS_BITMAP) FitToImage(hwnd, size.cx, size.cy);
      } else {
        return 0;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      // The previous handle goes back to the sender and isn't destroyed here, so disposing of it
      // is up to the sender. It is null when no image was set before.
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(s->icon);
    case STM_GETIMAGE:
      if (wparam == IMAGE_BITMAP) return reinterpret_cast<LRESULT>(s->bitmap);
      if (wparam == IMAGE_ICON || wparam == IMAGE_CURSOR) return reinterpret_cast<LRESULT>(s->icon);
      return 0;
    case WM_NCHITTEST:
      // Clicks go through a static to what lies under it unless it wants them.
      if (!(style & SS_NOTIFY)) return HTTRANSPARENT;
      return HTCLIENT;
    case WM_LBUTTONDOWN:
      if (style & SS_NOTIFY) NotifyParentCommand(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style & SS_NOTIFY) NotifyParentCommand(hwnd, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      if (style & SS_NOTIFY) NotifyParentCommand(hwnd, wparam ? STN_ENABLE : STN_DISABLE);
      // Repaints because Paint passes the enabled state on to the text and to an owner-drawing
      // parent.
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_ERASEBKGND:
      // Claims the background as erased: Paint fills it for the text, image, rectangle and
      // etched-line kinds, and erasing first would only flicker.
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_SIZE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

// StaticProc has internal linkage, so this accessor is how code outside the file gets hold of it.
WNDPROC StaticWindowProc() { return StaticProc; }

}  // namespace platform::ui::detail
