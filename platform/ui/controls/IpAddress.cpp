// The IP address control (WC_IPADDRESSA): four edit fields of its own,
// separated by drawn dots. The fields are subclassed, so that the keys users
// expect (".", space, three digits, the arrows and Backspace at a field's
// edge) move between them.
#include <cstdio>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/IpAddress.h"
#include "platform/ui/controls/BarCommon.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui::detail {

namespace {

constexpr int kFields = 4;

struct Field {
  HWND edit = nullptr;
  BYTE low = 0;
  BYTE high = 255;
  std::string at_focus;  // the text when the field got the focus
};

struct IpState {
  Field fields[kFields];
  // The procedure the edits had before subclassing. One slot serves all four fields, because they
  // are of the same window class.
  WNDPROC edit_proc = nullptr;
  HFONT font = nullptr;
};

// Finds the state through the field's parent and the slot by comparing handles. The index is
// written only on a match; on null, FieldProc falls back to DefWindowProcA.
IpState* StateOfField(HWND edit, int* index) {
  HWND control = GetParent(edit);
  if (control == nullptr) return nullptr;
  auto* s = GetControlState<IpState>(control);
  if (s == nullptr) return nullptr;
  for (int i = 0; i < kFields; ++i) {
    if (s->fields[i].edit == edit) {
      *index = i;
      return s;
    }
  }
  return nullptr;
}

std::string FieldText(HWND edit) {
  char buffer[16] = "";
  GetWindowTextA(edit, buffer, sizeof buffer);
  return buffer;
}

// The field's value, or -1 when it is blank.
int FieldValue(HWND edit) {
  std::string text = FieldText(edit);
  if (text.empty()) return -1;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    // Stops early, so that a long text cannot overflow v.
    if (v > 999) break;
  }
  return v;
}

void SetField(HWND edit, int value) {
  char buffer[16] = "";
  if (value >= 0) std::snprintf(buffer, sizeof buffer, "%d", value);
  SetWindowTextA(edit, buffer);
}

// Holds a field within its range; IPN_FIELDCHANGED when the user changed it.
void Finish(HWND control, IpState& s, int i) {
  Field& f = s.fields[i];
  int v = FieldValue(f.edit);
  // A blank field, value -1, stays blank and is not raised to low. With the range 10 to 200, 250
  // becomes 200 and 5 becomes 10.
  if (v >= 0 && (v < f.low || v > f.high)) {
    v = v < f.low ? f.low : f.high;
    SetField(f.edit, v);
  }
  std::string now = FieldText(f.edit);
  // Compared after clamping: typing 300 over 255 in the default range ends at 255 again and
  // reports nothing.
  if (now == f.at_focus) return;
  // Moved on before the notification, so that a second Finish on the same text stays silent. The
  // last field gets one at its third digit and another when it loses the focus.
  f.at_focus = now;
  NMIPADDRESS nm{};
  nm.iField = i;
  nm.iValue = v;
  NotifyParent(control, &nm.hdr, IPN_FIELDCHANGED);
  // The parent may have put another value in iValue; one outside 0 to 255 blanks the field.
  if (nm.iValue != v && IsWindow(f.edit)) {
    SetField(f.edit, nm.iValue >= 0 && nm.iValue <= 255 ? nm.iValue : -1);
    f.at_focus = FieldText(f.edit);
  }
}

void FocusField(IpState& s, int i, bool select_all) {
  HWND edit = s.fields[i].edit;
  // SetFocus delivers WM_KILLFOCUS to the field being left before it returns, so that field has
  // been through Finish by the time the selection is set below.
  SetFocus(edit);
  if (select_all) {
    SendMessageA(edit, EM_SETSEL, 0, -1);
  } else {
    int n = GetWindowTextLengthA(edit);
    SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(n), n);
  }
}

// Returns -1 while text is selected, so the edge tests in FieldProc fail and the key acts on the
// selection instead of changing fields.
int Caret(HWND edit) {
  DWORD start = 0, end = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return start == end ? static_cast<int>(start) : -1;
}

// Tells moves between the fields from focus that enters or leaves the control. A null window, when
// no window of this thread is involved, counts as outside.
bool OwnsFocusWindow(HWND control, HWND other) {
  return other != nullptr && (other == control || GetParent(other) == control);
}

LRESULT FieldProc(HWND edit, UINT msg, WPARAM wparam, LPARAM lparam) {
  int i = 0;
  IpState* s = StateOfField(edit, &i);
  if (s == nullptr || s->edit_proc == nullptr) return DefWindowProcA(edit, msg, wparam, lparam);
  WNDPROC base = s->edit_proc;
  HWND control = GetParent(edit);
  switch (msg) {
    case WM_CHAR: {
      char c = static_cast<char>(wparam);
      if (c == '.' || c == ' ') {
        // An empty field swallows the separator. A "." typed after the third digit has already
        // moved the focus therefore does not skip the next field while it is empty.
        if (i + 1 < kFields && !FieldText(edit).empty()) FocusField(*s, i + 1, true);
        return 0;
      }
      if (c == '\b') {
        if (Caret(edit) == 0 && i > 0) {
          FocusField(*s, i - 1, false);
          return 0;
        }
        return CallWindowProcA(base, edit, msg, wparam, lparam);
      }
      if (c < '0' || c > '9') return 0;  // only digits
      LRESULT r = CallWindowProcA(base, edit, msg, wparam, lparam);
      // The caret must stand behind the third digit, so correcting an earlier digit does not jump
      // ahead. The last field has no successor and is finished in place.
      if (FieldText(edit).size() >= 3 && Caret(edit) == 3) {
        if (i + 1 < kFields) {
          FocusField(*s, i + 1, true);
        } else {
          Finish(control, *s, i);
        }
      }
      return r;
    }
    case WM_KEYDOWN:
      if (wparam == VK_RIGHT && i + 1 < kFields && Caret(edit) == GetWindowTextLengthA(edit)) {
        FocusField(*s, i + 1, false);
        // Overrides the end position set by FocusField: coming from the left, the caret enters
        // before the first digit.
        SendMessageA(s->fields[i + 1].edit, EM_SETSEL, 0, 0);
        return 0;
      }
      if ((wparam == VK_LEFT || wparam == VK_BACK) && i > 0 && Caret(edit) == 0) {
        // Backspace only passes through here, because the WM_CHAR case makes its move.
        if (wparam == VK_LEFT) {
          FocusField(*s, i - 1, false);
          return 0;
        }
      }
      return CallWindowProcA(base, edit, msg, wparam, lparam);
    case WM_SETFOCUS: {
      s->fields[i].at_focus = FieldText(edit);
      LRESULT r = CallWindowProcA(base, edit, msg, wparam, lparam);
      if (!OwnsFocusWindow(control, reinterpret_cast<HWND>(wparam)))
        CommandParent(control, EN_SETFOCUS);
      return r;
    }
    case WM_KILLFOCUS: {
      LRESULT r = CallWindowProcA(base, edit, msg, wparam, lparam);
      if (IsWindow(control)) {
        Finish(control, *s, i);
        if (!OwnsFocusWindow(control, reinterpret_cast<HWND>(wparam)))
          CommandParent(control, EN_KILLFOCUS);
      }
      return r;
    }
    default:
      return CallWindowProcA(base, edit, msg, wparam, lparam);
  }
}

// Leaves one pixel at each side and three gaps for the dots. Paint draws the dots with the same
// width of 6, so the two must change together. A client width of 150 gives fields of (150 - 2 -
// 18) / 4 = 32 pixels at x 1, 39, 77 and 115.
void Layout(HWND hwnd, IpState& s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  int dot = 6;
  int w = (rc.right - 2 - 3 * dot) / kFields;
  if (w < 1) w = 1;
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  int h = LineHeight(dc);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  if (h > rc.bottom - 2) h = rc.bottom - 2;
  int y = (rc.bottom - h) / 2;
  for (int i = 0; i < kFields; ++i) {
    MoveWindow(s.fields[i].edit, 1 + i * (w + dot), y, w, h, TRUE);
  }
}

// Packs the first field into the top byte: 192, 168, 1, 5 gives 0xC0A80105. A blank field adds 0
// and is not counted in filled. Clamping affects the result only; the field keeps its text until
// Finish.
DWORD Address(const IpState& s, int* filled) {
  DWORD address = 0;
  *filled = 0;
  for (int i = 0; i < kFields; ++i) {
    int v = FieldValue(s.fields[i].edit);
    if (v >= 0) {
      ++*filled;
      if (v < s.fields[i].low) v = s.fields[i].low;
      if (v > s.fields[i].high) v = s.fields[i].high;
    } else {
      v = 0;
    }
    address = (address << 8) | static_cast<DWORD>(v);
  }
  return address;
}

void Paint(HWND hwnd, IpState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  bool enabled = IsEnabled(hwnd);
  FillSolid(dc, rc, GetSysColor(enabled ? COLOR_WINDOW : COLOR_3DFACE));
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  for (int i = 0; i + 1 < kFields; ++i) {
    RECT a;
    GetWindowRect(s.fields[i].edit, &a);
    POINT p{a.right, a.top};
    ScreenToClient(hwnd, &p);
    RECT dot{p.x, 0, p.x + 6, rc.bottom};
    DrawTextA(dc, ".", 1, &dot, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT IpProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  IpState* s = ControlStateFor<IpState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      for (int i = 0; i < kFields; ++i) {
        HWND edit = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE | ES_CENTER, 0, 0, 0, 0,
                                    hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(i)),
                                    cs != nullptr ? cs->hInstance : nullptr, nullptr);
        if (edit == nullptr) return -1;
        SendMessageA(edit, EM_LIMITTEXT, 3, 0);
        s->fields[i].edit = edit;
        // SetWindowLongPtrA returns the procedure it replaces, which FieldProc needs for
        // everything it does not handle itself.
        s->edit_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FieldProc)));
      }
      Layout(hwnd, *s);
      return 0;
    }
    case IPM_CLEARADDRESS:
      for (Field& f : s->fields) SetWindowTextA(f.edit, "");
      return 0;
    case IPM_SETADDRESS: {
      DWORD a = static_cast<DWORD>(lparam);
      for (int i = 0; i < kFields; ++i) {
        int v = static_cast<int>((a >> (8 * (3 - i))) & 0xFF);
        SetField(s->fields[i].edit, v);
        // Moves the baseline along, so that leaving the field does not report the program's value
        // as the user's change.
        s->fields[i].at_focus = FieldText(s->fields[i].edit);
      }
      return TRUE;
    }
    case IPM_GETADDRESS: {
      int filled = 0;
      DWORD a = Address(*s, &filled);
      if (lparam != 0) *reinterpret_cast<DWORD*>(lparam) = a;
      return filled;
    }
    case IPM_ISBLANK: {
      int filled = 0;
      Address(*s, &filled);
      return filled == 0 ? TRUE : FALSE;
    }
    case IPM_SETRANGE: {
      if (wparam >= kFields) return FALSE;
      // The lowest byte is the minimum and the next one the maximum: 0xC80A means 10 to 200. Text
      // already in the field is not adjusted here.
      BYTE low = LOBYTE(LOWORD(static_cast<DWORD>(lparam)));
      BYTE high = HIBYTE(LOWORD(static_cast<DWORD>(lparam)));
      if (low > high) return FALSE;
      s->fields[wparam].low = low;
      s->fields[wparam].high = high;
      return TRUE;
    }
    case IPM_SETFOCUS: {
      int i = static_cast<int>(wparam);
      // An index out of range selects the first blank field, or the first field when none is
      // blank.
      if (i < 0 || i >= kFields) {
        i = 0;
        for (int k = 0; k < kFields; ++k) {
          if (FieldValue(s->fields[k].edit) < 0) {
            i = k;
            break;
          }
        }
      }
      FocusField(*s, i, true);
      return 0;
    }
    case WM_SETFOCUS:
      FocusField(*s, 0, true);
      return 0;
    case WM_COMMAND:
      // A field's own change is the control's change.
      if (HIWORD(wparam) == EN_CHANGE) CommandParent(hwnd, EN_CHANGE);
      return 0;
    // The fields ask this window for their colours; passing the question up lets the control's own
    // parent decide them.
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      HWND parent = GetParent(hwnd);
      if (parent != nullptr) return SendMessageA(parent, msg, wparam, lparam);
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    case WM_ENABLE:
      for (Field& f : s->fields) EnableWindow(f.edit, wparam != 0 ? TRUE : FALSE);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      for (Field& f : s->fields) SendMessageA(f.edit, WM_SETFONT, wparam, lparam);
      Layout(hwnd, *s);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
      Layout(hwnd, *s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    // Paint fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    // A parent gets WM_DESTROY before its children do. With their own procedure back, the edits
    // handle their destruction without FieldProc, which depends on this state and would give them
    // only DefWindowProcA once it is gone.
    case WM_DESTROY:
      for (Field& f : s->fields) {
        if (f.edit != nullptr && IsWindow(f.edit) && s->edit_proc != nullptr)
          SetWindowLongPtrA(f.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->edit_proc));
      }
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC IpAddressWindowProc() { return IpProc; }

}  // namespace platform::ui::detail
