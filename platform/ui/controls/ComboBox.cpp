// The COMBOBOX control: a selection field with a list. CBS_DROPDOWNLIST
// shows the selected item and drops its list down; CBS_DROPDOWN has an edit
// of its own (a child EDIT) and drops the list on its button; CBS_SIMPLE
// shows edit and list together. The drop-down list is a top-level pop-up
// ("ComboLBox") owned by the combo box, shown below it while dropped; the
// CB_ messages are carried out by that list (the LB_ messages) and by the
// edit.
#include <algorithm>
#include <string>

#include "platform/ui/WindowInternal.h"
#include "platform/ui/controls/ControlCommon.h"
#include "platform/ui/controls/ListBoxInternal.h"
#include "platform/ui/controls/StandardControls.h"

namespace platform::ui::detail {

namespace {

// Id the child EDIT is created with. The combo procedure tells its children apart in WM_COMMAND by
// window handle, not by this number.
inline constexpr int kEditId = 1001;
inline constexpr int kListId = 1000;

// State of one combo box, shared by the window procedure and the helpers below. `edit` stays null
// for CBS_DROPDOWNLIST, and a null `edit` is how the code recognises a field that it must draw and
// search itself. `list` is null before WM_CREATE has made it and again after WM_DESTROY.
struct ComboState {
  HFONT font = nullptr;
  HWND edit = nullptr;
  HWND list = nullptr;
  DWORD kind = CBS_DROPDOWNLIST;
  bool dropped = false;
  bool focus = false;         // the focus is in the combo box (itself or its edit)
  bool button_down = false;   // the drop button is drawn pressed
  bool tracking = false;      // the mouse button went down on the field
  bool setting_edit = false;  // the combo writes its edit: no CBN_EDIT*
  bool extended_ui = false;
  // Set while KeepFieldHeight resizes the window, so that the WM_SIZE this causes does not start
  // another correction.
  bool resizing = false;
  bool created = false;  // WM_CREATE has run: the field's height is known
  // While dropped, the list's own selection follows the mouse, so the real selection is kept here.
  // Cancelling puts it back into the list; accepting overwrites it with the list's selection. It
  // is read only between DropDown and the end of a close.
  long committed = -1;   // the selection while the list is dropped
  int field_height = 21;
  int dropped_height = 100;  // the height the window was given, the list's room
  // Least width of the dropped list. 0 leaves it as wide as the field, since the larger of the two
  // is used.
  int dropped_width = 0;
};

// The low two bits hold the kind as a number, not as separate flags: simple is 1, drop-down 2,
// drop-down list 3. Compare the result with ==, because testing a single bit would mix up the
// kinds.
DWORD KindOf(DWORD style) { return style & 0x3; }

// Every list operation goes through here, so messages that arrive without a list get CB_ERR. That
// is -1, the same value as LB_ERR, and callers therefore need just one test for a negative answer.
LRESULT ToList(const ComboState& s, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (s.list == nullptr) return CB_ERR;
  return SendMessageA(s.list, msg, wparam, lparam);
}

// The selection as the program should see it. With the list dropped, LB_GETCURSEL would give the
// item under the mouse, which the user has not chosen yet.
long CurSel(const ComboState& s) {
  if (s.dropped) return s.committed;
  return static_cast<long>(ToList(s, LB_GETCURSEL, 0, 0));
}

// Returns an empty string for an index the list rejects. LB_GETTEXT also writes a terminating
// null, so the buffer is one longer than the text and is cut back afterwards.
std::string ItemText(const ComboState& s, long index) {
  LRESULT len = ToList(s, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len < 0) return std::string();
  std::string text(static_cast<size_t>(len) + 1, '\0');
  ToList(s, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(len));
  return text;
}

void SetEditText(ComboState& s, const std::string& text) {
  if (s.edit == nullptr) return;
  // The edit sends EN_UPDATE and EN_CHANGE while SetWindowTextA is still running. The flag must
  // cover the whole call, or the parent would be told of an edit that the user did not make.
  s.setting_edit = true;
  SetWindowTextA(s.edit, text.c_str());
  SendMessageA(s.edit, EM_SETSEL, 0, -1);
  s.setting_edit = false;
}

// The field shows the item `index` (the edit's text, or the drawn field).
void ShowItem(HWND hwnd, ComboState& s, long index) {
  // A negative index empties the edit. Without an edit the repaint is enough, because Paint looks
  // up the current selection by itself.
  if (s.edit != nullptr) {
    SetEditText(s, index >= 0 ? ItemText(s, index) : std::string());
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

// The drop button in client coordinates, inside the two-pixel sunken edge. With a client area of
// 100 by 21 and a 16-pixel scroll bar width it is left 82, top 2, right 98, bottom 19.
RECT ButtonRect(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  int w = GetSystemMetrics(SM_CXVSCROLL);
  return {rc.right - 2 - w, rc.top + 2, rc.right - 2, rc.bottom - 2};
}

// The part of the field left for text. For the 100 by 21 example it runs from 2,2 to 82,19, ending
// where the button begins. A simple combo has no button, so the full width of the top strip is
// used.
RECT TextArea(HWND hwnd, const ComboState& s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (s.kind == CBS_SIMPLE) return {rc.left, rc.top, rc.right, rc.top + s.field_height};
  RECT b = ButtonRect(hwnd);
  return {rc.left + 2, rc.top + 2, b.left, rc.bottom - 2};
}

// Falls back to 13 when the list gives no usable height, so callers can divide by the result.
int ItemHeight(const ComboState& s) {
  LRESULT h = ToList(s, LB_GETITEMHEIGHT, 0, 0);
  return h > 0 ? static_cast<int>(h) : 13;
}

// Places the child windows from the current client size. In a simple combo 100 high with a field
// of 21, the edit takes the top 21 and the list the other 79, never less than 0. A drop-down list
// is not placed here, since DropDown positions it each time it opens.
void LayoutChildren(HWND hwnd, ComboState& s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (s.kind == CBS_SIMPLE) {
    if (s.edit != nullptr) {
      MoveWindow(s.edit, 0, 0, rc.right, s.field_height, TRUE);
    }
    if (s.list != nullptr) {
      MoveWindow(s.list, 0, s.field_height, rc.right,
                 std::max(0, static_cast<int>(rc.bottom) - s.field_height), TRUE);
    }
    return;
  }
  if (s.edit != nullptr) {
    RECT t = TextArea(hwnd, s);
    MoveWindow(s.edit, t.left + 1, t.top + 1, t.right - t.left - 1, t.bottom - t.top - 2, TRUE);
  }
}

// The field keeps its own height; a height given to the window is the room
// of the dropped list, as on Windows.
void KeepFieldHeight(HWND hwnd, ComboState& s) {
  // Before WM_CREATE has measured the font, field_height is just its default and must not be
  // forced on the window. A simple combo keeps its full height, because its list is inside it.
  if (s.kind == CBS_SIMPLE || s.resizing || !s.created) return;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  int h = wr.bottom - wr.top;
  if (h == s.field_height) return;
  // Only a height above the field's is taken as room for the list. A smaller one is corrected
  // without losing the room already known.
  if (h > s.field_height) s.dropped_height = h;
  s.resizing = true;
  SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, s.field_height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  s.resizing = false;
}

// The field is one text line plus 8 pixels for edges and margins: a line of 13 gives 21. Without a
// device context the former height stays. The old font goes back into the DC before it is
// released.
void MeasureField(HWND hwnd, ComboState& s) {
  HDC dc = GetDC(hwnd);
  if (dc != nullptr) {
    HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
    s.field_height = LineHeight(dc) + 8;
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
  }
}

void Notify(HWND hwnd, UINT code) { NotifyParentCommand(hwnd, static_cast<WORD>(code)); }

// Ends the dropped state, either taking the list's selection (`ok`) or restoring the committed
// one. It does not update the field's text or send CBN_SELCHANGE; callers that accept a pick do
// that afterwards. When nothing is dropped it does nothing, so it may be called freely.
void CloseUp(HWND hwnd, ComboState& s, bool ok) {
  if (!s.dropped) return;
  long before = static_cast<long>(ToList(s, LB_GETCURSEL, 0, 0));
  if (ok) {
    // The item under the mouse or the keys is the pick.
    s.committed = before;
  } else if (before != s.committed) {
    ToList(s, LB_SETCURSEL, static_cast<WPARAM>(s.committed), 0);
  }
  // The flags are cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this window
  // at once. That handler cancels a list that is still marked dropped, so the other order would
  // run CloseUp a second time and send its notifications twice.
  s.dropped = false;
  s.button_down = false;
  s.tracking = false;
  if (GetCapture() == hwnd) ReleaseCapture();
  ShowWindow(s.list, SW_HIDE);
  Notify(hwnd, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
  Notify(hwnd, CBN_CLOSEUP);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void DropDown(HWND hwnd, ComboState& s) {
  if (s.dropped || s.kind == CBS_SIMPLE || s.list == nullptr || !IsEnabled(hwnd)) return;
  // Sent before anything is read from the list, so a parent may fill or change the list in its
  // handler and still have the count, selection and size below come out right.
  Notify(hwnd, CBN_DROPDOWN);
  s.committed = static_cast<long>(ToList(s, LB_GETCURSEL, 0, 0));
  RECT wr;
  GetWindowRect(hwnd, &wr);
  long count = static_cast<long>(ToList(s, LB_GETCOUNT, 0, 0));
  int item = ItemHeight(s);
  // Worked example: dropped_height 100, field 21, items 13 high, ten items. The room is 79 and the
  // items want 132, so 79 is the limit; 77 / 13 gives 5 whole items, and the height becomes 5 * 13
  // + 2 = 67. The 2 is the list's border. An empty list still gets one row.
  int room = std::max(item + 2, s.dropped_height - s.field_height);
  int want = static_cast<int>(std::max(1L, count)) * item + 2;
  int height = std::min(room, want);
  // Whole items only.
  height = std::max(1, (height - 2) / item) * item + 2;
  int width = std::max(static_cast<int>(wr.right - wr.left), s.dropped_width);
  int y = wr.bottom;
  SIZE screen = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // The list opens above the field only if it would run off the bottom and fits above. On a screen
  // 600 high, with the field from 559 to 580 and a list of 67, 580 + 67 is too low, so the list
  // starts at 492. If neither side has room it stays below.
  if (y + height > screen.cy && wr.top - height >= 0) y = wr.top - height;
  SetWindowPos(s.list, HWND_TOPMOST, wr.left, y, width, height, SWP_NOACTIVATE);
  if (s.committed >= 0) ToList(s, LB_SETTOPINDEX, static_cast<WPARAM>(s.committed), 0);
  // Shown without activation, so the focus stays in the combo box or its edit and keys keep
  // arriving there.
  ShowWindow(s.list, SW_SHOWNA);
  s.dropped = true;
  // With the capture held, clicks and moves over the list or outside it come to the combo box. The
  // mouse handlers rely on this for picking an item and for closing on a click elsewhere.
  SetCapture(hwnd);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// A selection change by the user's keys: shown at once and told.
void UserSelect(HWND hwnd, ComboState& s, long index) {
  long count = static_cast<long>(ToList(s, LB_GETCOUNT, 0, 0));
  if (count <= 0) return;
  // Clamping lets the key handler pass positions beyond either end. Down on the last of five items
  // asks for 5, becomes 4, equals the current selection and returns without a notification.
  index = std::clamp(index, 0L, count - 1);
  if (index == CurSel(s)) return;
  ToList(s, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  if (s.dropped) s.committed = index;
  ShowItem(hwnd, s, index);
  Notify(hwnd, CBN_SELCHANGE);
}

// Returns true if the key was used; otherwise the window procedure passes it to DefWindowProcA. F4
// and Alt with Up or Down toggle the list, and other Alt combinations are left alone.
bool KeyDown(HWND hwnd, ComboState& s, UINT msg, WPARAM key) {
  bool alt = msg == WM_SYSKEYDOWN;
  if (key == VK_F4 || (alt && (key == VK_DOWN || key == VK_UP))) {
    if (s.kind == CBS_SIMPLE) return true;
    if (s.dropped) {
      CloseUp(hwnd, s, true);
      long sel = s.committed;
      ShowItem(hwnd, s, sel);
    } else {
      DropDown(hwnd, s);
    }
    return true;
  }
  if (alt) return false;
  long count = static_cast<long>(ToList(s, LB_GETCOUNT, 0, 0));
  // While the list is dropped, movement starts from the highlighted item rather than the committed
  // one, so the keys carry on from where the mouse left off.
  long sel = s.dropped ? static_cast<long>(ToList(s, LB_GETCURSEL, 0, 0)) : CurSel(s);
  // A page is one item less than the list's room holds, which keeps one item in view as context.
  // With 100, 21 and items of 13 that is 79 / 13 - 1 = 5, and it is at least 1.
  long page = std::max(1, (s.dropped_height - s.field_height) / std::max(1, ItemHeight(s)) - 1);
  switch (key) {
    case VK_RETURN:
      if (!s.dropped) return false;
      {
        // Arrow keys in the dropped list have already updated `committed` and told the parent.
        // CBN_SELCHANGE is sent here only if the highlight has moved away from it since, for
        // instance with the mouse.
        long before = s.committed;
        CloseUp(hwnd, s, true);
        ShowItem(hwnd, s, s.committed);
        if (s.committed != before) Notify(hwnd, CBN_SELCHANGE);
      }
      return true;
    case VK_ESCAPE:
      if (!s.dropped) return false;
      CloseUp(hwnd, s, false);
      return true;
    case VK_DOWN:
      // In the extended interface a plain Down opens the list instead of changing the selection.
      if (s.extended_ui && !s.dropped && s.kind != CBS_SIMPLE) {
        DropDown(hwnd, s);
        return true;
      }
      UserSelect(hwnd, s, sel < 0 ? 0 : sel + 1);
      return true;
    case VK_UP:
      UserSelect(hwnd, s, sel < 0 ? 0 : sel - 1);
      return true;
    case VK_PRIOR:
      UserSelect(hwnd, s, sel - page);
      return true;
    case VK_NEXT:
      UserSelect(hwnd, s, sel < 0 ? page : sel + page);
      return true;
    case VK_HOME:
      // With an edit, Home and End belong to the caret in the text and are not used for the list.
      if (s.edit != nullptr) return false;
      UserSelect(hwnd, s, 0);
      return true;
    case VK_END:
      if (s.edit != nullptr) return false;
      UserSelect(hwnd, s, count - 1);
      return true;
    default:
      return false;
  }
}

// Draws the button with its arrow, moved one pixel right and down while pressed. DrawLine leaves
// out the end point, so the four rows are 7, 5, 3 and 1 pixels wide, forming a triangle that
// points down.
void PaintArrowButton(HDC dc, RECT b, bool pressed, bool enabled) {
  FillRect(dc, &b, GetSysColorBrush(COLOR_3DFACE));
  RECT e = b;
  if (pressed) {
    FrameRect(dc, &e, GetSysColorBrush(COLOR_3DSHADOW));
  } else {
    DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
  }
  int cx = (b.left + b.right) / 2 + (pressed ? 1 : 0);
  int cy = (b.top + b.bottom) / 2 - 1 + (pressed ? 1 : 0);
  COLORREF c = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (int i = 0; i < 4; ++i) DrawLine(dc, cx - 4 + i, cy + i, cx + 3 - i, cy + i, c);
}

// Draws the frame and button, and for CBS_DROPDOWNLIST the selected text too. In the other kinds
// the child edit shows the text.
void Paint(HWND hwnd, ComboState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  bool enabled = IsEnabled(hwnd);
  HGDIOBJ old_font = SelectObject(dc, ControlFont(s.font));
  if (s.kind == CBS_SIMPLE) {
    FillRect(dc, &rc, SendCtlColor(hwnd, dc, WM_CTLCOLORSTATIC));
  } else {
    HBRUSH brush = SendCtlColor(hwnd, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    FillRect(dc, &rc, brush);
    RECT edge = rc;
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    PaintArrowButton(dc, ButtonRect(hwnd), s.button_down, enabled);
    if (s.kind == CBS_DROPDOWNLIST) {
      RECT t = TextArea(hwnd, s);
      RECT sel = {t.left + 1, t.top + 1, t.right - 1, t.bottom - 1};
      // The field is highlighted only while the list is closed.
      bool highlight = s.focus && !s.dropped;
      if (highlight) {
        FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      }
      long cur = CurSel(s);
      std::string text = cur >= 0 ? ItemText(s, cur) : std::string();
      RECT tr = sel;
      tr.left += 2;
      if (enabled) {
        SetBkMode(dc, TRANSPARENT);
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &tr,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
      } else {
        DrawControlText(dc, text, tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT, false);
      }
      if (highlight) DrawFocusRect(dc, &sel);
    }
  }
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

// Right and bottom are outside, as usual for a RECT. A null or hidden window contains no point, so
// a closed list never claims a click.
bool ScreenInWindow(HWND w, POINT screen) {
  RECT r;
  if (w == nullptr || !IsWindowVisible(w) || !GetWindowRect(w, &r)) return false;
  return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
}

// Under capture the mouse can be left of or above the window, which gives negative coordinates.
// The GET_X_LPARAM and GET_Y_LPARAM macros keep the sign, where LOWORD and HIWORD would turn -1
// into 65535.
POINT ToScreen(HWND hwnd, LPARAM lparam) {
  POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ClientToScreen(hwnd, &p);
  return p;
}

// The list item under a screen point, or -1.
long ListItemAt(const ComboState& s, POINT screen) {
  if (!ScreenInWindow(s.list, screen)) return -1;
  POINT p = screen;
  ScreenToClient(s.list, &p);
  LRESULT r = SendMessageA(s.list, LB_ITEMFROMPOINT, 0,
                           MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
  // LB_ITEMFROMPOINT answers with the nearest item even for a point outside the client area and
  // marks that case in the high word. Without this test, a point on the list's border would count
  // as an item.
  if (HIWORD(static_cast<uintptr_t>(r)) != 0) return -1;
  return LOWORD(static_cast<uintptr_t>(r));
}

// Accepts an item from the dropped list. The index goes into the list first, because CloseUp
// commits whatever the list has selected. The field is updated before CBN_SELCHANGE, so a parent
// that reads the text in its handler gets the new one. Picking the committed item again closes the
// list without that message.
void Pick(HWND hwnd, ComboState& s, long index) {
  long before = s.committed;
  if (index >= 0) ToList(s, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  CloseUp(hwnd, s, true);
  ShowItem(hwnd, s, s.committed);
  if (s.committed != before) Notify(hwnd, CBN_SELCHANGE);
}

void FocusLost(HWND hwnd, ComboState& s, HWND to) {
  // Focus moving between the combo box, its edit and its list is not a loss for the parent, which
  // sees them as one control. This keeps CBN_KILLFOCUS from being sent when WM_SETFOCUS hands the
  // focus on to the edit.
  if (to == hwnd || (to != nullptr && (to == s.edit || to == s.list))) return;
  if (!s.focus) return;
  s.focus = false;
  if (s.dropped) CloseUp(hwnd, s, false);
  InvalidateRect(hwnd, nullptr, TRUE);
  Notify(hwnd, CBN_KILLFOCUS);
}

void FocusGained(HWND hwnd, ComboState& s) {
  // Repeated reports are dropped, so the parent gets one CBN_SETFOCUS until FocusLost clears the
  // flag.
  if (s.focus) return;
  s.focus = true;
  InvalidateRect(hwnd, nullptr, TRUE);
  Notify(hwnd, CBN_SETFOCUS);
}

// The window procedure. Messages without a state go to DefWindowProcA. CB_ messages mostly map to
// the matching LB_ message; the ones with more code also keep `committed`, the edit or the drawn
// field in step with the list.
LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ComboState* s = ControlStateFor<ComboState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      DWORD style = WindowStyle(hwnd);
      // The scroll-bar styles of a combo box are its list's, not its own.
      if (style & (WS_VSCROLL | WS_HSCROLL)) {
        SetWindowLongPtrA(hwnd, GWL_STYLE,
                          static_cast<LONG_PTR>(style & ~(WS_VSCROLL | WS_HSCROLL)));
        RecalcNonClient(hwnd);
      }
      s->kind = KindOf(style);
      // A style with no kind bits at all is treated as a simple combo, so the rest of the code
      // deals with three kinds only.
      if (s->kind == 0) s->kind = CBS_SIMPLE;
      s->dropped_height = cs->cy;
      MeasureField(hwnd, *s);
      DWORD list_style = WS_VSCROLL | LBS_NOTIFY | LBS_COMBOBOX |
                         ((style & CBS_SORT) ? LBS_SORT : 0) |
                         ((style & CBS_DISABLENOSCROLL) ? LBS_DISABLENOSCROLL : 0);
      if (s->kind == CBS_SIMPLE) {
        s->list = CreateWindowExA(
            WS_EX_CLIENTEDGE, WC_COMBOLBOXA, "", WS_CHILD | WS_VISIBLE | list_style, 0,
            s->field_height, cs->cx, std::max(0, cs->cy - s->field_height), hwnd,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(kListId)), cs->hInstance, hwnd);
      } else {
        // A pop-up, so that the list can reach beyond the combo box and its parent. It starts
        // hidden, and its size here is provisional because DropDown sets the real one.
        s->list = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WC_COMBOLBOXA, "",
                                  WS_POPUP | WS_BORDER | list_style, 0, 0, cs->cx, 100, hwnd,
                                  nullptr, cs->hInstance, hwnd);
      }
      if (s->kind != CBS_DROPDOWNLIST) {
        DWORD edit_style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL |
                           ((style & CBS_UPPERCASE) ? ES_UPPERCASE : 0) |
                           ((style & CBS_LOWERCASE) ? ES_LOWERCASE : 0);
        s->edit = CreateWindowExA(
            s->kind == CBS_SIMPLE ? WS_EX_CLIENTEDGE : 0, WC_EDITA, "", edit_style, 0, 0, 10, 10,
            hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), cs->hInstance, nullptr);
      }
      // Must be set before KeepFieldHeight, which does nothing until then. That call shrinks the
      // window from its creation height to the field; dropped_height has already saved the full
      // height.
      s->created = true;
      if (s->kind != CBS_SIMPLE) KeepFieldHeight(hwnd, *s);
      LayoutChildren(hwnd, *s);
      return 0;
    }
    case WM_DESTROY:
      // A simple combo's list is a child and goes with its parent. The pop-up is no child, so it
      // is destroyed here, and the cleared handle makes later list messages answer CB_ERR.
      if (s->list != nullptr && s->kind != CBS_SIMPLE) DestroyWindow(s->list);
      s->list = nullptr;
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_SIZE:
      KeepFieldHeight(hwnd, *s);
      LayoutChildren(hwnd, *s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
      // Corrects the height before the window takes it, so it is not first drawn tall and then
      // shrunk. A request for 120 with a field of 21 stores 120 as dropped_height and passes on
      // 21.
      if (pos != nullptr && s->created && s->kind != CBS_SIMPLE && !(pos->flags & SWP_NOSIZE) &&
          pos->cy != s->field_height) {
        if (pos->cy > s->field_height) s->dropped_height = pos->cy;
        pos->cy = s->field_height;
      }
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      if (s->edit != nullptr) SendMessageA(s->edit, WM_SETFONT, wparam, lparam);
      if (s->list != nullptr) SendMessageA(s->list, WM_SETFONT, wparam, lparam);
      // The new font changes the line height, so the field is measured again, then resized, and
      // the edit fitted last to the final size.
      MeasureField(hwnd, *s);
      KeepFieldHeight(hwnd, *s);
      LayoutChildren(hwnd, *s);
      if (LOWORD(static_cast<uintptr_t>(lparam))) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_ENABLE:
      if (s->edit != nullptr) EnableWindow(s->edit, wparam != 0);
      if (s->list != nullptr && s->kind == CBS_SIMPLE) EnableWindow(s->list, wparam != 0);
      // A disabled combo box cannot stay dropped, and DropDown refuses to open one.
      if (!wparam && s->dropped) CloseUp(hwnd, *s, false);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      auto* m = reinterpret_cast<const MSG*>(lparam);
      // While the list is dropped, Return and Escape are claimed from the dialog so that they
      // accept or cancel the list. Otherwise they would press the dialog's default or Cancel
      // button.
      if (s->dropped && m != nullptr && m->message == WM_KEYDOWN &&
          (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE)) {
        code |= DLGC_WANTALLKEYS;
      }
      return code;
    }
    case WM_SETFOCUS:
      if (s->edit != nullptr) {
        SetFocus(s->edit);  // the edit reports back with EN_SETFOCUS
        SendMessageA(s->edit, EM_SETSEL, 0, -1);
      } else {
        FocusGained(hwnd, *s);
      }
      return 0;
    case WM_KILLFOCUS:
      FocusLost(hwnd, *s, reinterpret_cast<HWND>(wparam));
      return 0;
    case WM_COMMAND: {
      HWND from = reinterpret_cast<HWND>(lparam);
      WORD code = HIWORD(wparam);
      if (from != nullptr && from == s->edit) {
        switch (code) {
          case EN_SETFOCUS:
            FocusGained(hwnd, *s);
            break;
          case EN_KILLFOCUS:
            // EN_KILLFOCUS does not say where the focus went, so it is asked for here.
            FocusLost(hwnd, *s, GetFocus());
            break;
          case EN_CHANGE:
            if (!s->setting_edit) {
              Notify(hwnd, CBN_EDITCHANGE);
              // Typing with the list open moves the highlight to the first item that begins with
              // the text; -1 starts the search at the top. `committed` stays as it is until the
              // list is closed.
              if (s->dropped) {
                std::string text = RawText(s->edit);
                LRESULT found = ToList(*s, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(text.c_str()));
                if (found >= 0) ToList(*s, kLbHoverSelect, static_cast<WPARAM>(found), 0);
              }
            }
            break;
          case EN_UPDATE:
            if (!s->setting_edit) Notify(hwnd, CBN_EDITUPDATE);
            break;
          default:
            break;
        }
        return 0;
      }
      if (from != nullptr && from == s->list) {
        if (code == LBN_SELCHANGE) {
          if (s->dropped) {
            // A click in the dropped list picks the item.
            Pick(hwnd, *s, static_cast<long>(ToList(*s, LB_GETCURSEL, 0, 0)));
          } else {
            // In a simple combo the list has already changed its own selection, so it is copied to
            // the edit before the parent is told.
            long sel = static_cast<long>(ToList(*s, LB_GETCURSEL, 0, 0));
            ShowItem(hwnd, *s, sel);
            Notify(hwnd, CBN_SELCHANGE);
          }
        } else if (code == LBN_DBLCLK && s->kind == CBS_SIMPLE) {
          Notify(hwnd, CBN_DBLCLK);
        }
        return 0;
      }
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (KeyDown(hwnd, *s, msg, wparam)) return 0;
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_CHAR: {
      if (s->edit != nullptr) return SendMessageA(s->edit, msg, wparam, lparam);
      char c = static_cast<char>(wparam & 0xFF);
      // Control characters and the space do not search.
      if (static_cast<unsigned char>(c) < 0x21) return 0;
      // The search starts after the current item and wraps round, so repeating a letter steps
      // through its items. With Apple, Avocado and Beet and Apple selected, A goes to Avocado and
      // the next A back to Apple. The temporary string lives until the call has returned.
      LRESULT found = ToList(*s, LB_FINDSTRING, static_cast<WPARAM>(CurSel(*s)),
                             reinterpret_cast<LPARAM>(std::string(1, c).c_str()));
      if (found >= 0) UserSelect(hwnd, *s, static_cast<long>(found));
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT screen = ToScreen(hwnd, lparam);
      if (s->dropped) {
        // The capture brings clicks on the list here. The press only highlights the item, and the
        // release in WM_LBUTTONUP picks it.
        if (ScreenInWindow(s->list, screen)) {
          long at = ListItemAt(*s, screen);
          if (at >= 0) ToList(*s, kLbHoverSelect, static_cast<WPARAM>(at), 0);
          s->tracking = true;
          return 0;
        }
        // A click anywhere else (the field included) closes the list.
        CloseUp(hwnd, *s, false);
        return 0;
      }
      if (s->kind == CBS_SIMPLE) return 0;
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      RECT b = ButtonRect(hwnd);
      bool on_button = p.x >= b.left && p.x < b.right && p.y >= b.top && p.y < b.bottom;
      // In a CBS_DROPDOWN only the button opens the list; in a CBS_DROPDOWNLIST the whole field
      // does.
      if (s->kind == CBS_DROPDOWN && !on_button) return 0;
      if (GetFocus() != hwnd && GetFocus() != s->edit) SetFocus(hwnd);
      s->button_down = true;
      DropDown(hwnd, *s);
      // Allows press, drag and release in one movement: letting go over an item picks it, while
      // letting go over the field leaves the list open.
      s->tracking = true;
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->dropped) {
        POINT screen = ToScreen(hwnd, lparam);
        long at = ListItemAt(*s, screen);
        if (at >= 0) ToList(*s, kLbHoverSelect, static_cast<WPARAM>(at), 0);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!s->tracking) return 0;
      s->tracking = false;
      if (s->button_down) {
        s->button_down = false;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      if (!s->dropped) return 0;
      POINT screen = ToScreen(hwnd, lparam);
      long at = ListItemAt(*s, screen);
      if (at >= 0) Pick(hwnd, *s, at);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window has taken the capture, so clicks outside would no longer be seen; the list
      // is closed as cancelled.
      if (s->dropped && reinterpret_cast<HWND>(lparam) != hwnd) CloseUp(hwnd, *s, false);
      return 0;
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lparam);
      if (s->edit != nullptr) {
        SetEditText(*s, text != nullptr ? text : "");
        return TRUE;
      }
      // Without an edit the text cannot be free, so setting it selects the item with exactly that
      // text, or fails if there is none.
      LRESULT found = ToList(*s, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lparam);
      if (found < 0) return CB_ERR;
      ToList(*s, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      std::string text;
      if (s->edit != nullptr) {
        int n = GetWindowTextLengthA(s->edit);
        text.resize(static_cast<size_t>(n) + 1);
        GetWindowTextA(s->edit, text.data(), n + 1);
        text.resize(static_cast<size_t>(n));
      } else {
        long cur = CurSel(*s);
        if (cur >= 0) text = ItemText(*s, cur);
      }
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
      // A zero size must return before the subtraction below, which would wrap to a huge count.
      // With size 4 and the text Hello, three characters and the null are copied and 3 is
      // returned.
      if (wparam == 0 || lparam == 0) return 0;
      size_t n = std::min<size_t>(text.size(), wparam - 1);
      std::copy_n(text.data(), n, reinterpret_cast<char*>(lparam));
      reinterpret_cast<char*>(lparam)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case CB_ADDSTRING:
      return ToList(*s, LB_ADDSTRING, wparam, lparam);
    case CB_INSERTSTRING:
      return ToList(*s, LB_INSERTSTRING, wparam, lparam);
    case CB_DELETESTRING: {
      // Read before the deletion, since afterwards the list's answer may no longer be the deleted
      // item and the repaint would be missed.
      long sel = CurSel(*s);
      LRESULT r = ToList(*s, LB_DELETESTRING, wparam, lparam);
      if (r >= 0 && static_cast<long>(static_cast<intptr_t>(wparam)) == sel) {
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return r;
    }
    case CB_RESETCONTENT:
      ToList(*s, LB_RESETCONTENT, 0, 0);
      s->committed = -1;
      if (s->edit != nullptr) SetEditText(*s, "");
      InvalidateRect(hwnd, nullptr, TRUE);
      return CB_OKAY;
    case CB_GETCOUNT:
      return ToList(*s, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL:
      return CurSel(*s);
    case CB_SETCURSEL: {
      LRESULT r = ToList(*s, LB_SETCURSEL, wparam, 0);
      // The list's answer, not wparam, is used as the new selection, so a negative answer clears
      // the edit. The parent gets no CBN_SELCHANGE for a change made by the program.
      if (s->dropped) s->committed = static_cast<long>(r);
      ShowItem(hwnd, *s, static_cast<long>(r));
      return r;
    }
    case CB_SELECTSTRING: {
      LRESULT found = ToList(*s, LB_FINDSTRING, wparam, lparam);
      // A miss leaves the selection and the field as they were.
      if (found < 0) return CB_ERR;
      ToList(*s, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      if (s->dropped) s->committed = static_cast<long>(found);
      ShowItem(hwnd, *s, static_cast<long>(found));
      return found;
    }
    case CB_GETLBTEXT:
      return ToList(*s, LB_GETTEXT, wparam, lparam);
    case CB_GETLBTEXTLEN:
      return ToList(*s, LB_GETTEXTLEN, wparam, lparam);
    case CB_FINDSTRING:
      return ToList(*s, LB_FINDSTRING, wparam, lparam);
    case CB_FINDSTRINGEXACT:
      return ToList(*s, LB_FINDSTRINGEXACT, wparam, lparam);
    case CB_GETITEMDATA:
      return ToList(*s, LB_GETITEMDATA, wparam, lparam);
    case CB_SETITEMDATA:
      return ToList(*s, LB_SETITEMDATA, wparam, lparam);
    case CB_GETTOPINDEX:
      return ToList(*s, LB_GETTOPINDEX, 0, 0);
    case CB_SETTOPINDEX:
      return ToList(*s, LB_SETTOPINDEX, wparam, 0);
    case CB_GETITEMHEIGHT:
      // Index -1 means the field, other values the list's items. The field's figure leaves out 6
      // pixels of frame, matching CB_SETITEMHEIGHT: setting 20 makes the field 26 high, and 20 is
      // read back.
      return static_cast<long>(static_cast<intptr_t>(wparam)) == -1 ? s->field_height - 6
                                                                    : ItemHeight(*s);
    case CB_SETITEMHEIGHT:
      if (static_cast<long>(static_cast<intptr_t>(wparam)) == -1) {
        if (lparam <= 0) return CB_ERR;
        s->field_height = static_cast<int>(lparam) + 6;
        KeepFieldHeight(hwnd, *s);
        LayoutChildren(hwnd, *s);
        return CB_OKAY;
      }
      return ToList(*s, LB_SETITEMHEIGHT, 0, lparam);
    case CB_SHOWDROPDOWN:
      if (wparam) {
        DropDown(hwnd, *s);
      } else {
        CloseUp(hwnd, *s, false);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      if (lparam == 0) return CB_ERR;
      RECT wr;
      GetWindowRect(hwnd, &wr);
      wr.right = wr.left + std::max(static_cast<int>(wr.right - wr.left), s->dropped_width);
      // The rectangle covers the field and the list's full room below it, not the list's present
      // size or place. It is the same whether the list is open or closed.
      wr.bottom = wr.top + std::max(s->dropped_height, s->field_height);
      *reinterpret_cast<RECT*>(lparam) = wr;
      return TRUE;
    }
    case CB_GETDROPPEDWIDTH: {
      RECT wr;
      GetWindowRect(hwnd, &wr);
      return std::max(static_cast<int>(wr.right - wr.left), s->dropped_width);
    }
    case CB_SETDROPPEDWIDTH:
      s->dropped_width = static_cast<int>(wparam);
      return s->dropped_width;
    case CB_SETEXTENDEDUI:
      s->extended_ui = wparam != 0;
      return CB_OKAY;
    case CB_GETEXTENDEDUI:
      return s->extended_ui ? TRUE : FALSE;
    case CB_LIMITTEXT:
      if (s->edit != nullptr) SendMessageA(s->edit, EM_LIMITTEXT, wparam, 0);
      return TRUE;
    case CB_GETEDITSEL:
      if (s->edit == nullptr) return CB_ERR;
      return SendMessageA(s->edit, EM_GETSEL, wparam, lparam);
    case CB_SETEDITSEL:
      if (s->edit == nullptr) return CB_ERR;
      // The halves are widened with their sign, so an end of 0xFFFF reaches the edit as -1,
      // meaning the end of the text, and not as 65535.
      SendMessageA(s->edit, EM_SETSEL,
                   static_cast<WPARAM>(static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lparam)))),
                   static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lparam))));
      return TRUE;
    case WM_ERASEBKGND:
      // Paint fills the whole client area itself, so erasing first would only cause flicker.
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC ComboBoxWindowProc() { return ComboProc; }

}  // namespace platform::ui::detail
