/*
 * Supplies the drawing and colour helpers that the controls share. A control asks its parent for
 * colours through SendCtlColor, which rests on the same defaults that the hook gives for
 * unanswered colour messages. Text and line helpers draw into the caller's DC and create no state
 * of their own.
 */
#include "platform/ui/controls/ControlCommon.h"

#include "platform/ui/WindowInternal.h"

namespace platform::ui::detail {

// The fallback is a stock font, which needs no deleting.
HFONT ControlFont(HFONT set) {
  return set != nullptr ? set : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Sets the DC's colours and returns the matching background brush. The brushes belong to the
// system, so callers must not delete them.
HBRUSH DefaultCtlColor(HDC dc, UINT msg) {
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
  }
  if (msg == WM_CTLCOLORSCROLLBAR) {
    SetBkColor(dc, GetSysColor(COLOR_3DHILIGHT));
    return GetSysColorBrush(COLOR_SCROLLBAR);
  }
  SetBkColor(dc, GetSysColor(COLOR_3DFACE));
  return GetSysColorBrush(COLOR_3DFACE);
}

HBRUSH SendCtlColor(HWND control, HDC dc, UINT msg) {
  // The defaults first, so that a parent that sets only one colour keeps
  // the others.
  HBRUSH brush = DefaultCtlColor(dc, msg);
  // GetParent returns the owner for a pop-up, so the parent is asked only for real child windows.
  HWND parent = (WindowStyle(control) & WS_CHILD) ? GetParent(control) : nullptr;
  if (parent == nullptr) return brush;
  auto answer = reinterpret_cast<HBRUSH>(
      SendMessageA(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  // A parent may answer with something that is no brush after already changing the DC, so the
  // defaults are set again.
  if (answer == nullptr || GetObjectType(answer) != OBJ_BRUSH) return DefaultCtlColor(dc, msg);
  return answer;
}

// Messages outside the colour range leave `handled` untouched.
LRESULT CtlColorDefaultHook(HWND, UINT msg, WPARAM wparam, LPARAM, bool* handled) {
  if (msg < WM_CTLCOLORMSGBOX || msg > WM_CTLCOLORSTATIC) return 0;
  *handled = true;
  return reinterpret_cast<LRESULT>(DefaultCtlColor(reinterpret_cast<HDC>(wparam), msg));
}

void DrawControlText(HDC dc, const std::string& text, RECT rect, UINT format, bool enabled) {
  int old_mode = SetBkMode(dc, TRANSPARENT);
  if (enabled) {
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  } else {
    // Disabled text is drawn twice: light and shifted by one pixel, then grey on top, for an
    // engraved look.
    COLORREF old = SetTextColor(dc, GetSysColor(COLOR_3DHILIGHT));
    RECT shifted = rect;
    shifted.left += 1;
    shifted.top += 1;
    shifted.right += 1;
    shifted.bottom += 1;
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &shifted, format);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    SetTextColor(dc, old);
  }
  SetBkMode(dc, old_mode);
}

int LineHeight(HDC dc) {
  TEXTMETRICA tm;
  // 13 stands in if the metrics cannot be read, so layouts never get a zero height.
  if (!GetTextMetricsA(dc, &tm)) return 13;
  return tm.tmHeight;
}

int TextWidth(HDC dc, const char* text, size_t length) {
  if (length == 0) return 0;
  SIZE size;
  if (!GetTextExtentPoint32A(dc, text, static_cast<int>(length), &size)) return 0;
  return size.cx;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void DrawLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
  // Axis-aligned lines as rectangles: exact pixels whatever the pen.
  RECT r;
  r.left = x0 < x1 ? x0 : x1;
  r.right = x0 < x1 ? x1 : x0;
  r.top = y0 < y1 ? y0 : y1;
  r.bottom = y0 < y1 ? y1 : y0;
  // The end point is left out, but a line is at least one pixel thick: 2,3 to 6,3 fills x 2 to 5
  // in row 3. A slanted line would fill its whole bounding box.
  if (r.left == r.right) r.right = r.left + 1;
  if (r.top == r.bottom) r.bottom = r.top + 1;
  FillSolid(dc, r, color);
}

std::string RawText(HWND hwnd) {
  std::string text;
  GetRawWindowText(hwnd, &text);
  return text;
}

// The high bit means the key is down; the low bit is the toggle state and is ignored.
bool ShiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }
bool ControlDown() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

}  // namespace platform::ui::detail
