// The BUTTON control: push and default push buttons, check boxes (2- and
// 3-state, automatic or not), radio buttons (automatic ones keep their
// group to one checked button), group boxes and owner-drawn buttons.
#include <cmath>

#include "platform/ui/WindowInternal.h"
#include "platform/ui/controls/ControlCommon.h"
#include "platform/ui/controls/StandardControls.h"

namespace platform::ui::detail {

namespace {

// Keeps a button's check, press and focus state and turns mouse, keyboard and BM_ messages into
// changes of it. Mouse and space bar both press through SetPushed and finish in Click, which
// changes the check by sending BM_SETCHECK to the window and then tells the parent. Painting only
// reads the state: Paint selects the font and picks a painter by the button's kind. Font and image
// handles are borrowed; nothing here deletes them.
struct ButtonState {
  HFONT font = nullptr;
  UINT check = BST_UNCHECKED;
  bool pushed = false;    // drawn pressed (mouse held inside, space held, BM_SETSTATE)
  bool tracking = false;  // the mouse button went down on it
  bool space = false;     // the space bar went down on it
  bool focus = false;
  HGDIOBJ image = nullptr;  // BM_SETIMAGE
};

inline constexpr int kCheckSize = 13;

// The kinds are numbers within the mask, not separate flags, so they are compared with == after
// masking.
DWORD TypeOf(DWORD style) { return style & BS_TYPEMASK; }
bool IsCheck(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
         type == BS_AUTO3STATE;
}
bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// Asks the window itself instead of reading its style, since a sibling may belong to another class
// whose style bits mean something else.
bool IsRadioButton(HWND hwnd) {
  return (SendMessageA(hwnd, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

// Sets the check of a radio button and, as Windows does, gives the checked
// button of a group the tab stop.
void SetRadioCheck(HWND hwnd, ButtonState& s, UINT check) {
  if (s.check != check) {
    s.check = check;
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  // Runs even when the check did not change, so unchecking an unchecked button still takes its tab
  // stop away.
  DWORD style = WindowStyle(hwnd);
  DWORD next = check ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
  if (next != style) SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
}

// The siblings of `hwnd`'s group: from the nearest window at or before it
// with WS_GROUP up to the next WS_GROUP.
void UncheckGroupSiblings(HWND hwnd) {
  HWND start = hwnd;
  while (!(WindowStyle(start) & WS_GROUP)) {
    HWND prev = GetWindow(start, GW_HWNDPREV);
    // With no WS_GROUP before it, the group begins at the first sibling.
    if (prev == nullptr) break;
    start = prev;
  }
  for (HWND w = start; w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    // The start normally carries WS_GROUP itself, so it must not end the walk. For A (group), B,
    // C, D (group), a click on C starts at A, unchecks A and B if they are radio buttons, and ends
    // at D.
    if (w != start && (WindowStyle(w) & WS_GROUP)) break;
    if (w != hwnd && IsRadioButton(w)) SendMessageA(w, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// What a click does: the automatic kinds change their check, then the
// parent hears BN_CLICKED.
void Click(HWND hwnd, ButtonState& s) {
  DWORD type = TypeOf(WindowStyle(hwnd));
  switch (type) {
    case BS_AUTOCHECKBOX:
      SendMessageA(hwnd, BM_SETCHECK, s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      // Steps unchecked, checked, indeterminate and back: 0, 1, 2, 0.
      SendMessageA(hwnd, BM_SETCHECK, (s.check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON:
      SendMessageA(hwnd, BM_SETCHECK, BST_CHECKED, 0);
      UncheckGroupSiblings(hwnd);
      break;
    default:
      break;
  }
  // Sent after the check has changed, so a parent that asks for BM_GETCHECK in its handler reads
  // the new value.
  NotifyParentCommand(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, ButtonState& s, bool pushed) {
  // Mouse moves call this constantly; without the test each one would repaint and notify the
  // parent again.
  if (s.pushed == pushed) return;
  s.pushed = pushed;
  InvalidateRect(hwnd, nullptr, TRUE);
  if (WindowStyle(hwnd) & BS_NOTIFY) NotifyParentCommand(hwnd, pushed ? BN_HILITE : BN_UNHILITE);
}

// The classic check mark, 7 x 7.
constexpr const char* kCheckMark[7] = {
    "......X", ".....XX", "X...XXX", "XX.XXX.", "XXXXX..", ".XXX...", "..X....",
};

void PaintCheckBox(HDC dc, int x, int y, const ButtonState& s, bool enabled) {
  RECT box = {x, y, x + kCheckSize, y + kCheckSize};
  RECT edge = box;
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  RECT inside = {x + 2, y + 2, x + kCheckSize - 2, y + kCheckSize - 2};
  // The grey inside serves three cases: pressed, disabled and indeterminate. An indeterminate box
  // also gets the mark, but in the shadow colour.
  bool face = s.pushed || !enabled || s.check == BST_INDETERMINATE;
  FillSolid(dc, inside, GetSysColor(face ? COLOR_3DFACE : COLOR_WINDOW));
  if (s.check == BST_UNCHECKED) return;
  COLORREF mark = (!enabled || s.check == BST_INDETERMINATE) ? GetSysColor(COLOR_3DSHADOW)
                                                             : GetSysColor(COLOR_WINDOWTEXT);
  for (int row = 0; row < 7; ++row) {
    for (int col = 0; col < 7; ++col) {
      // The box is 13 wide and the mark 7, so an offset of 3 centres it inside the 2-pixel edge.
      if (kCheckMark[row][col] == 'X') SetPixel(dc, x + 3 + col, y + 3 + row, mark);
    }
  }
}

void PaintRadio(HDC dc, int x, int y, const ButtonState& s, bool enabled) {
  // A 12 x 12 circle: the outer ring shadow above the anti-diagonal and
  // highlight below it, the inner ring dark shadow and light, the inside
  // window-coloured, the dot 4 pixels across.
  COLORREF outer_tl = GetSysColor(COLOR_3DSHADOW), outer_br = GetSysColor(COLOR_3DHILIGHT);
  COLORREF inner_tl = GetSysColor(COLOR_3DDKSHADOW), inner_br = GetSysColor(COLOR_3DLIGHT);
  COLORREF inside = GetSysColor((s.pushed || !enabled) ? COLOR_3DFACE : COLOR_WINDOW);
  COLORREF dot = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_3DSHADOW);
  for (int py = 0; py < 12; ++py) {
    for (int px = 0; px < 12; ++px) {
      // Distances run from pixel centres to the circle's centre at 6.0. Pixel (0,0) is about 7.8
      // away and stays background; pixel (0,5) is about 5.5 away and belongs to the outer ring.
      double dx = px + 0.5 - 6.0, dy = py + 0.5 - 6.0;
      double r = std::sqrt(dx * dx + dy * dy);
      bool tl = px + py < 11;
      COLORREF c;
      if (r >= 6.1) continue;
      if (r >= 5.0) {
        c = tl ? outer_tl : outer_br;
      } else if (r >= 4.0) {
        c = tl ? inner_tl : inner_br;
      } else if (s.check == BST_CHECKED && r < 2.0) {
        c = dot;
      } else {
        c = inside;
      }
      SetPixel(dc, x + px, y + py, c);
    }
  }
}

UINT TextFormat(DWORD style, UINT horizontal_default) {
  UINT format = 0;
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so the masked value is compared whole. With
  // neither bit set the caller's default applies: centred for push buttons, left for check boxes
  // and radio buttons.
  DWORD h = style & BS_CENTER;
  if (h == BS_LEFT)
    format |= DT_LEFT;
  else if (h == BS_RIGHT)
    format |= DT_RIGHT;
  else if (h == BS_CENTER)
    format |= DT_CENTER;
  else
    format |= horizontal_default;
  if (style & BS_MULTILINE) {
    // DrawText aligns vertically only with DT_SINGLELINE, so the vertical style bits are not read
    // for multi-line labels.
    format |= DT_WORDBREAK;
  } else {
    format |= DT_SINGLELINE;
    DWORD v = style & BS_VCENTER;
    if (v == BS_TOP)
      format |= DT_TOP;
    else if (v == BS_BOTTOM)
      format |= DT_BOTTOM;
    else
      format |= DT_VCENTER;
  }
  return format;
}

void PaintPush(HWND hwnd, HDC dc, ButtonState& s, RECT rc) {
  DWORD style = WindowStyle(hwnd);
  bool enabled = IsEnabled(hwnd);
  bool is_default = TypeOf(style) == BS_DEFPUSHBUTTON;
  SendCtlColor(hwnd, dc, WM_CTLCOLORBTN);  // push buttons keep their face colour
  FillRect(dc, &rc, GetSysColorBrush(COLOR_3DFACE));
  RECT r = rc;
  // The default button's dark frame takes the outermost pixel, and the 3D edge is drawn inside it.
  if (is_default) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    r.left += 1;
    r.top += 1;
    r.right -= 1;
    r.bottom -= 1;
  }
  // A push-like check box or radio button stays sunken while checked; being pressed takes
  // precedence and shows a flat frame.
  if (s.pushed || s.check == BST_CHECKED) {
    if (s.pushed) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_3DSHADOW));
    } else {
      RECT e = r;
      DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
    }
  } else {
    RECT e = r;
    DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
  }
  RECT text = rc;
  text.left += 4;
  text.right -= 4;
  text.top += 2;
  text.bottom -= 2;
  // Shifts the contents one pixel right and down, so the label moves with the press.
  if (s.pushed) {
    text.left += 1;
    text.top += 1;
    text.right += 1;
    text.bottom += 1;
  }
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  // Until an image is set, a button with an image style shows its text.
  if ((style & (BS_ICON | BS_BITMAP)) && s.image != nullptr) {
    if (style & BS_ICON) {
      int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
      DrawIconEx(dc, text.left + (text.right - text.left - cx) / 2,
                 text.top + (text.bottom - text.top - cy) / 2, static_cast<HICON>(s.image), cx, cy,
                 0, nullptr, DI_NORMAL);
    } else {
      BITMAP bm;
      if (GetObjectA(s.image, sizeof(bm), &bm) != 0) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, s.image);
        BitBlt(dc, text.left + (text.right - text.left - bm.bmWidth) / 2,
               text.top + (text.bottom - text.top - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, mem,
               0, 0, SRCCOPY);
        // The bitmap has to leave the memory DC before that is deleted, because a bitmap can be
        // selected into only one DC at a time.
        SelectObject(mem, old);
        DeleteDC(mem);
      }
    }
  } else {
    DrawControlText(dc, RawText(hwnd), text, TextFormat(style, DT_CENTER), enabled);
  }
  if (s.focus) {
    RECT f = rc;
    int inset = is_default ? 4 : 3;
    f.left += inset;
    f.top += inset;
    f.right -= inset;
    f.bottom -= inset;
    DrawFocusRect(dc, &f);
  }
}

void PaintCheckOrRadio(HWND hwnd, HDC dc, ButtonState& s, RECT rc) {
  DWORD style = WindowStyle(hwnd);
  DWORD type = TypeOf(style);
  bool enabled = IsEnabled(hwnd);
  HBRUSH brush = SendCtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &rc, brush);
  // Push-like check boxes and radio buttons share the push button's painter, which covers the fill
  // above with the face colour.
  if (style & BS_PUSHLIKE) {
    PaintPush(hwnd, dc, s, rc);
    return;
  }
  bool left_text = (style & BS_LEFTTEXT) != 0;
  int mark = IsRadio(type) ? 12 : kCheckSize;
  // Centres the mark vertically: a height of 20 and a 13-pixel box leave 3 pixels above it.
  int my = rc.top + (rc.bottom - rc.top - mark) / 2;
  int mx = left_text ? rc.right - mark : rc.left;
  if (IsRadio(type)) {
    PaintRadio(dc, mx, my, s, enabled);
  } else {
    PaintCheckBox(dc, mx, my, s, enabled);
  }
  RECT text = rc;
  if (left_text) {
    text.right -= mark + 4;
  } else {
    text.left += mark + 4;
  }
  std::string label = RawText(hwnd);
  UINT format = TextFormat(style, DT_LEFT);
  DrawControlText(dc, label, text, format, enabled);
  if (s.focus && !label.empty()) {
    // The focus rectangle frames the text itself.
    RECT calc = text;
    // Only measures. The alignment flags are removed, and the lines below place the measured size
    // according to them.
    DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &calc,
              (format & ~(DT_VCENTER | DT_BOTTOM | DT_CENTER | DT_RIGHT)) | DT_CALCRECT);
    int h = calc.bottom - calc.top, w = calc.right - calc.left;
    RECT f;
    f.left = text.left - 1;
    if (format & DT_RIGHT) f.left = text.right - w - 1;
    if (format & DT_CENTER) f.left = text.left + (text.right - text.left - w) / 2 - 1;
    f.top = text.top + (text.bottom - text.top - h) / 2 - 1;
    // Wrapped text is drawn from the top, so its rectangle is not centred vertically.
    if (format & DT_WORDBREAK) f.top = text.top - 1;
    f.right = f.left + w + 2;
    f.bottom = f.top + h + 2;
    // Text as tall as the control would push the rectangle's one-pixel margin outside it.
    if (f.top < rc.top) f.top = rc.top;
    if (f.bottom > rc.bottom) f.bottom = rc.bottom;
    DrawFocusRect(dc, &f);
  }
}

void PaintGroupBox(HWND hwnd, HDC dc, RECT rc) {
  HBRUSH brush = SendCtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
  std::string label = RawText(hwnd);
  int h = LineHeight(dc);
  RECT frame = rc;
  // The frame's top line runs through the middle of the label: a 16-pixel line height puts it 8
  // pixels down.
  frame.top += h / 2;
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  if (label.empty()) return;
  RECT calc = {0, 0, 0, 0};
  DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &calc, DT_SINGLELINE | DT_CALCRECT);
  // The 4 extra pixels leave a gap of 2 on either side of the label. A label that is too long ends
  // 2 pixels before the right edge.
  RECT text = {rc.left + 8, rc.top, rc.left + 8 + (calc.right - calc.left) + 4, rc.top + h};
  if (text.right > rc.right - 2) text.right = rc.right - 2;
  // Erases the frame line behind the label, so it has to come after DrawEdge.
  FillRect(dc, &text, brush);
  text.left += 2;
  DrawControlText(dc, label, text, DT_LEFT | DT_SINGLELINE | DT_TOP, IsEnabled(hwnd));
}

void PaintOwnerDraw(HWND hwnd, HDC dc, ButtonState& s, RECT rc) {
  DRAWITEMSTRUCT dis;
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
  // The parent is always asked for the whole button; what changed can only be read from
  // `itemState`.
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = (s.pushed ? ODS_SELECTED : 0) | (s.focus ? ODS_FOCUS : 0) |
                  (IsEnabled(hwnd) ? 0 : ODS_DISABLED);
  dis.hwndItem = hwnd;
  dis.hDC = dc;
  dis.rcItem = rc;
  // Lets the parent set up the DC's colours before it is asked to draw with it.
  SendCtlColor(hwnd, dc, WM_CTLCOLORBTN);
  SendMessageA(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

void Paint(HWND hwnd, ButtonState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  // Selected before any painter runs, because line heights and text sizes are measured with the
  // DC's current font.
  HGDIOBJ old_font = SelectObject(dc, ControlFont(s.font));
  DWORD type = TypeOf(WindowStyle(hwnd));
  if (type == BS_OWNERDRAW) {
    PaintOwnerDraw(hwnd, dc, s, rc);
  } else if (type == BS_GROUPBOX) {
    PaintGroupBox(hwnd, dc, rc);
  } else if (IsCheck(type) || IsRadio(type)) {
    PaintCheckOrRadio(hwnd, dc, s, rc);
  } else {
    PaintPush(hwnd, dc, s, rc);
  }
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

bool Inside(HWND hwnd, LPARAM lparam) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  // The coordinates are signed: while captured, a mouse 3 pixels left of the window reports x =
  // -3, which has to count as outside.
  int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ButtonState* s = ControlStateFor<ButtonState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  DWORD style = WindowStyle(hwnd);
  DWORD type = TypeOf(style);
  switch (msg) {
    case WM_GETDLGCODE: {
      UINT code;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      if (type == BS_DEFPUSHBUTTON) {
        code = DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      } else if (type == BS_PUSHBUTTON || type == BS_USERBUTTON || type == BS_PUSHBOX) {
        code = DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      } else if (IsRadio(type)) {
        code = DLGC_BUTTON | DLGC_RADIOBUTTON;
      } else {
        code = DLGC_BUTTON;
      }
      auto* m = reinterpret_cast<const MSG*>(lparam);
      // Claims the space character, so the dialog code does not handle it as a possible mnemonic.
      if (m != nullptr && m->message == WM_CHAR && m->wParam == ' ') code |= DLGC_WANTCHARS;
      return code;
    }
    case WM_SETTEXT: {
      // The new text must be stored before the repaint, which reads it back from the window.
      LRESULT r = DefWindowProcA(hwnd, msg, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(static_cast<uintptr_t>(lparam))) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_ENABLE:
      if (!wparam) {
        // Drops a press in progress, so the mouse or key release that follows does not click a
        // disabled button.
        s->tracking = s->space = false;
        s->pushed = false;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      if (style & BS_NOTIFY) NotifyParentCommand(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      if (s->space || s->tracking) {
        // Losing the focus cancels the press without a click. The flags are cleared before the
        // capture goes, so WM_CAPTURECHANGED finds nothing left to do.
        s->space = s->tracking = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        SetPushed(hwnd, *s, false);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      if (style & BS_NOTIFY) NotifyParentCommand(hwnd, BN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and has to press the button too,
    // or every other fast click would be lost.
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      if (msg == WM_LBUTTONDBLCLK && (style & BS_NOTIFY)) {
        NotifyParentCommand(hwnd, BN_DOUBLECLICKED);
      }
      SetFocus(hwnd);
      // With the capture, moves and the release arrive even when the mouse has left the button.
      SetCapture(hwnd);
      s->tracking = true;
      SetPushed(hwnd, *s, true);
      return 0;
    case WM_MOUSEMOVE:
      // Dragging off the button raises it and dragging back presses it again, while `tracking`
      // stays set.
      if (s->tracking) SetPushed(hwnd, *s, Inside(hwnd, lparam));
      return 0;
    case WM_LBUTTONUP:
      if (!s->tracking) return 0;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once. With `tracking`
      // still set, that handler would reset `pushed`, and the test below would never lead to a
      // click.
      s->tracking = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      if (s->pushed) {
        SetPushed(hwnd, *s, false);
        if (Inside(hwnd, lparam)) Click(hwnd, *s);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the mouse, so the press ends without a click.
      if (s->tracking && reinterpret_cast<HWND>(lparam) != hwnd) {
        s->tracking = false;
        SetPushed(hwnd, *s, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_SPACE && type != BS_GROUPBOX) {
        // A held key repeats WM_KEYDOWN; only the first one presses.
        if (!(HIWORD(static_cast<uintptr_t>(lparam)) & KF_REPEAT)) {
          s->space = true;
          SetPushed(hwnd, *s, true);
        }
        return 0;
      }
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_KEYUP:
      // Requires that the key went down here. A space pressed in another window and released in
      // this one does not click.
      if (wparam == VK_SPACE && s->space) {
        s->space = false;
        SetPushed(hwnd, *s, false);
        Click(hwnd, *s);
        return 0;
      }
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_CHAR:
      if (wparam == ' ') return 0;
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_NCHITTEST:
      // Lets the mouse reach the windows that the group box surrounds.
      if (type == BS_GROUPBOX) return HTTRANSPARENT;
      return HTCLIENT;
    case BM_GETCHECK:
      return s->check;
    case BM_SETCHECK: {
      UINT check = static_cast<UINT>(wparam);
      // Kinds with two states treat indeterminate as checked, and values above 2 also become
      // checked, so a stored check is 0, 1 or 2.
      if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) {
        check = BST_CHECKED;
      }
      if (check > BST_INDETERMINATE) check = BST_CHECKED;
      if (IsRadio(type)) {
        SetRadioCheck(hwnd, *s, check);
      } else if (s->check != check) {
        s->check = check;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    }
    case BM_GETSTATE:
      // The check fills the two low bits, with the pressed and focus flags above: checked, pressed
      // and focused gives 1 + 4 + 8 = 13.
      return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focus ? BST_FOCUS : 0);
    case BM_SETSTATE:
      SetPushed(hwnd, *s, wparam != 0);
      return 0;
    case BM_SETSTYLE: {
      // Only the low 16 bits, which hold the BS_ styles, are replaced; the WS_ styles above them
      // stay.
      DWORD next = (style & 0xFFFF0000u) | (static_cast<DWORD>(wparam) & 0xFFFFu);
      if (next != style) SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
      if (LOWORD(static_cast<uintptr_t>(lparam))) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      if (IsEnabled(hwnd) && type != BS_GROUPBOX) {
        // Pressing and releasing first gives a BS_NOTIFY parent the same BN_HILITE and BN_UNHILITE
        // pair as a mouse click.
        SetPushed(hwnd, *s, true);
        SetPushed(hwnd, *s, false);
        Click(hwnd, *s);
      }
      return 0;
    case BM_SETIMAGE: {
      HGDIOBJ old = s->image;
      s->image = reinterpret_cast<HGDIOBJ>(lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      // The previous handle goes back to the caller, who remains responsible for freeing it.
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(s->image);
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_SIZE:
      // Centred marks and labels move with the size, so the whole button is redrawn.
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC ButtonWindowProc() { return ButtonProc; }

}  // namespace platform::ui::detail
