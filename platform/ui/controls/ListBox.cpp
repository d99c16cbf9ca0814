// The LISTBOX control, and the drop-down list of a combo box (class
// "ComboLBox", the same procedure with LBS_COMBOBOX): items with their data,
// sorted insertion, single, multiple and extended selection, a vertical
// scroll bar when the items do not fit, and LBN_SELCHANGE/LBN_DBLCLK for the
// user's picks only. The items live in ListModel.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ui/WindowInternal.h"
#include "platform/ui/controls/ControlCommon.h"
#include "platform/ui/controls/ListBoxInternal.h"
#include "platform/ui/controls/ListModel.h"
#include "platform/ui/controls/StandardControls.h"

namespace platform::ui::detail {

namespace {

struct ListBoxState {
  ListModel model;
  HFONT font = nullptr;
  bool focus = false;
  bool dragging = false;
  int item_height = 13;
  HWND combo = nullptr;  // the combo box a drop-down list belongs to
  // Set while UpdateScrollBar runs. Showing or hiding the bar changes the client area, and the
  // resulting WM_SIZE leads through Refresh back into UpdateScrollBar.
  bool updating_bars = false;
};

ListModel::Mode ModeOf(DWORD style) {
  if (style & LBS_EXTENDEDSEL) return ListModel::Mode::kExtended;
  if (style & LBS_MULTIPLESEL) return ListModel::Mode::kMultiple;
  return ListModel::Mode::kSingle;
}

// Counts whole rows only, and reports one even for a box shorter than an item. The inner max
// avoids a division by zero.
long VisibleRows(HWND hwnd, const ListBoxState& s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return std::max(1L, static_cast<long>((rc.bottom - rc.top) / std::max(1, s.item_height)));
}

void UpdateScrollBar(HWND hwnd, ListBoxState& s) {
  if (s.updating_bars) return;
  DWORD style = WindowStyle(hwnd);
  // Without a bar and with all items in view there is nothing to update. While the style is set
  // the call goes on, so that SetScrollInfo can also remove a bar no longer needed.
  if (!(style & WS_VSCROLL) && s.model.count() <= VisibleRows(hwnd, s)) return;
  s.updating_bars = true;
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (style & LBS_DISABLENOSCROLL) info.fMask |= SIF_DISABLENOSCROLL;
  info.nMin = 0;
  // The range is inclusive: 10 items in 4 rows give nMax 9 and nPage 4, so the thumb stops at 9 -
  // 4 + 1 = 6, the top that brings the last item into view. An empty list would give -1, hence the
  // correction below.
  info.nMax = static_cast<int>(s.model.count()) - 1;
  if (info.nMax < 0) info.nMax = 0;
  info.nPage = static_cast<UINT>(VisibleRows(hwnd, s));
  info.nPos = static_cast<int>(s.model.top());
  SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
  s.updating_bars = false;
}

// Called after changes to the items, the size or the top. The top is settled first, since
// UpdateScrollBar reads it for the thumb position. LBS_NOREDRAW holds back the repaint only; the
// top and the bar are still brought up to date.
void Refresh(HWND hwnd, ListBoxState& s) {
  s.model.set_top(s.model.top(), VisibleRows(hwnd, s));
  UpdateScrollBar(hwnd, s);
  if (!(WindowStyle(hwnd) & LBS_NOREDRAW)) InvalidateRect(hwnd, nullptr, TRUE);
}

// A list box shows whole items only: its height is cut down to a whole
// number of items (at least one) unless LBS_NOINTEGRALHEIGHT says otherwise.
bool WantsIntegralHeight(HWND hwnd) {
  return !(WindowStyle(hwnd) & (LBS_NOINTEGRALHEIGHT | LBS_COMBOBOX | LBS_OWNERDRAWVARIABLE));
}

// The frame is whatever the window has beyond its client area, and only the rest is rounded down.
// With cy 100, a frame of 4 and items of 13, 96 / 13 gives 7 rows and a height of 4 + 91 = 95. A
// cy of 10 still gives one row, 17.
int IntegralHeight(HWND hwnd, const ListBoxState& s, int cy) {
  RECT wr, cr;
  GetWindowRect(hwnd, &wr);
  GetClientRect(hwnd, &cr);
  int frame = (wr.bottom - wr.top) - (cr.bottom - cr.top);
  int item = std::max(1, s.item_height);
  int rows = std::max(1, (cy - frame) / item);
  return frame + rows * item;
}

void ApplyIntegralHeight(HWND hwnd, const ListBoxState& s) {
  if (!WantsIntegralHeight(hwnd)) return;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  int cy = wr.bottom - wr.top;
  int want = IntegralHeight(hwnd, s, cy);
  // SetWindowPos leads to WM_WINDOWPOSCHANGING, which rounds again. A rounded height rounds to
  // itself, 95 to 95 in the case above, so the size settles in one pass.
  if (want != cy) {
    SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, want,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Runs at creation and at each font change, so a new font replaces a height set with
// LB_SETITEMHEIGHT. Without a device context the previous height stays.
void MeasureItems(HWND hwnd, ListBoxState& s) {
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) return;
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  s.item_height = LineHeight(dc);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
}

// The user's notifications: to the parent with LBS_NOTIFY, to the combo box
// for a drop-down list.
void Notify(HWND hwnd, const ListBoxState& s, UINT code) {
  // The combo box is told whether or not LBS_NOTIFY is set, with 0 as the control id and the
  // list's handle in lparam.
  if (s.combo != nullptr) {
    SendMessageA(s.combo, WM_COMMAND, MAKEWPARAM(0, static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(hwnd));
    return;
  }
  if (WindowStyle(hwnd) & LBS_NOTIFY) NotifyParentCommand(hwnd, static_cast<WORD>(code));
}

// Clicks, drags and keys that select all come through here; programs' messages do not, which keeps
// them free of notifications. The notification goes last, so that its handler finds the selection
// and the scroll position up to date. A pick that changes nothing sends none.
void UserPick(HWND hwnd, ListBoxState& s, long index, bool range, bool toggle) {
  if (!s.model.valid(index)) return;
  bool changed = s.model.UserSelect(index, range, toggle);
  s.model.EnsureVisible(index, VisibleRows(hwnd, s));
  Refresh(hwnd, s);
  if (changed) Notify(hwnd, s, LBN_SELCHANGE);
}

// The result may lie outside the list, so callers check or clamp it. With top 5 and height 13, y
// 30 gives 5 + 2 = 7. A y above the box gives the item before the top, which lets a drag upwards
// scroll one item at a time.
long ItemAt(HWND hwnd, const ListBoxState& s, int y) {
  (void)hwnd;
  if (y < 0) return s.model.top() - 1;
  return s.model.top() + y / std::max(1, s.item_height);
}

void Paint(HWND hwnd, ListBoxState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  // The text colour is read from the device context further down, so this must come first: the
  // handler of the colour message may set it there.
  HBRUSH brush = SendCtlColor(hwnd, dc, WM_CTLCOLORLISTBOX);
  FillRect(dc, &rc, brush);
  HGDIOBJ old_font = SelectObject(dc, ControlFont(s.font));
  bool enabled = IsEnabled(hwnd);
  COLORREF text = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  SetBkMode(dc, TRANSPARENT);
  UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_LEFT;
  if (WindowStyle(hwnd) & LBS_USETABSTOPS) format |= DT_EXPANDTABS;
  // One row more than fits whole, so that a partly visible last item is drawn too.
  long rows = VisibleRows(hwnd, s) + 1;
  for (long i = s.model.top(); i < s.model.count() && i < s.model.top() + rows; ++i) {
    int y = static_cast<int>(i - s.model.top()) * s.item_height;
    RECT item = {rc.left, y, rc.right, y + s.item_height};
    bool selected = s.model.selected(i);
    if (selected) {
      FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      SetTextColor(dc, text);
    }
    RECT tr = item;
    tr.left += 2;
    const std::string& t = s.model.text(i);
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &tr, format);
    if (s.focus && i == s.model.caret() && s.combo == nullptr) DrawFocusRect(dc, &item);
  }
  // An empty list has no item to carry the focus rectangle, so it is drawn where the first one
  // would be.
  if (s.focus && s.model.count() == 0 && s.combo == nullptr) {
    RECT item = {rc.left, rc.top, rc.right, rc.top + s.item_height};
    DrawFocusRect(dc, &item);
  }
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

void KeyDown(HWND hwnd, ListBoxState& s, WPARAM key) {
  ListModel& m = s.model;
  if (m.count() == 0) return;
  // Without a caret the keys start from the selected item, or from item 0. When neither exists,
  // Down goes to item 0 itself instead of passing over it to item 1.
  long caret = m.caret() < 0 ? (m.cur_sel() >= 0 ? m.cur_sel() : 0) : m.caret();
  long rows = VisibleRows(hwnd, s);
  long target = caret;
  switch (key) {
    case VK_UP:
    case VK_LEFT:
      target = caret - 1;
      break;
    case VK_DOWN:
    case VK_RIGHT:
      target = m.caret() < 0 && m.cur_sel() < 0 ? 0 : caret + 1;
      break;
    case VK_PRIOR:
      // Pages overlap by one row to keep the context: with 8 rows, Page Down takes the caret from
      // 10 to 17.
      target = caret - (rows - 1);
      break;
    case VK_NEXT:
      target = caret + (rows - 1);
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = m.count() - 1;
      break;
    case VK_SPACE:
      if (m.mode() != ListModel::Mode::kSingle) {
        UserPick(hwnd, s, caret, false, true);
      }
      return;
    default:
      return;
  }
  // std::clamp needs its lower bound not above the upper one, which the return on an empty list at
  // the top guarantees.
  target = std::clamp(target, 0L, m.count() - 1);
  // In these modes moving and selecting are separate: the caret goes to the target while the
  // selection stays, and Space toggles the item there.
  if (m.mode() == ListModel::Mode::kMultiple ||
      (m.mode() == ListModel::Mode::kExtended && ControlDown() && !ShiftDown())) {
    m.set_caret(target);
    m.EnsureVisible(target, rows);
    Refresh(hwnd, s);
    return;
  }
  UserPick(hwnd, s, target, m.mode() == ListModel::Mode::kExtended && ShiftDown(), false);
}

// Copies the terminating zero as well but returns the length without it. The buffer's size is not
// known here, so the caller must provide the LB_GETTEXTLEN result plus one. A null buffer yields
// just the length.
LRESULT CopyText(const ListModel& m, long index, LPARAM buffer) {
  if (!m.valid(index)) return LB_ERR;
  const std::string& t = m.text(index);
  if (buffer != 0) {
    char* out = reinterpret_cast<char*>(buffer);
    std::memcpy(out, t.c_str(), t.size() + 1);
  }
  return static_cast<LRESULT>(t.size());
}

const char* TextArg(LPARAM lparam) {
  const char* t = reinterpret_cast<const char*>(lparam);
  return t != nullptr ? t : "";
}

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ListBoxState* s = ControlStateFor<ListBoxState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  ListModel& m = s->model;
  // Goes through the signed type so that a wparam of -1 arrives as -1. It is an item only for
  // messages that carry one in wparam; LB_SETSEL has its flag there and LB_GETSELITEMS its
  // capacity.
  long index = static_cast<long>(static_cast<intptr_t>(wparam));
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      DWORD style = WindowStyle(hwnd);
      // m refers to s->model, so this replaces the model in the state. Sorting and selection mode
      // are taken from the style here only; a later style change does not reach them.
      m = ListModel((style & LBS_SORT) != 0, ModeOf(style));
      // Whoever creates a list with LBS_COMBOBOX must pass the combo box's window handle as the
      // creation parameter.
      if (style & LBS_COMBOBOX) s->combo = static_cast<HWND>(cs->lpCreateParams);
      // The order matters: the rounding needs the item height, and the bar needs the final number
      // of rows.
      MeasureItems(hwnd, *s);
      ApplyIntegralHeight(hwnd, *s);
      UpdateScrollBar(hwnd, *s);
      return 0;
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      MeasureItems(hwnd, *s);
      ApplyIntegralHeight(hwnd, *s);
      Refresh(hwnd, *s);
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
      if (pos != nullptr && !(pos->flags & SWP_NOSIZE) && WantsIntegralHeight(hwnd)) {
        // Changed in place before the new size takes effect, so the window does not first appear
        // with a cut-off row.
        pos->cy = IntegralHeight(hwnd, *s, pos->cy);
      }
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
      Refresh(hwnd, *s);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      if (s->combo == nullptr) NotifyParentCommand(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      if (s->combo == nullptr) NotifyParentCommand(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN: {
      // A drop-down list leaves the focus where it is. A click below the last item still takes the
      // focus but selects nothing.
      if (s->combo == nullptr && GetFocus() != hwnd) SetFocus(hwnd);
      long at = ItemAt(hwnd, *s, GET_Y_LPARAM(lparam));
      if (!m.valid(at)) return 0;
      bool shift = (wparam & MK_SHIFT) != 0, ctrl = (wparam & MK_CONTROL) != 0;
      switch (m.mode()) {
        case ListModel::Mode::kSingle:
          UserPick(hwnd, *s, at, false, false);
          break;
        case ListModel::Mode::kMultiple:
          UserPick(hwnd, *s, at, false, true);
          break;
        case ListModel::Mode::kExtended:
          UserPick(hwnd, *s, at, shift, ctrl);
          break;
      }
      // Each click toggles an item in multiple mode, so dragging is left out there. Elsewhere the
      // capture keeps mouse moves coming when the pointer leaves the box.
      if (m.mode() != ListModel::Mode::kMultiple) {
        s->dragging = true;
        SetCapture(hwnd);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!s->dragging) return 0;
      long at = std::clamp(ItemAt(hwnd, *s, GET_Y_LPARAM(lparam)), 0L, m.count() - 1);
      // Moves within the same item are ignored, so a drag picks once per item reached. In extended
      // mode the pick asks for a range, in single mode for that item alone.
      if (m.valid(at) && at != m.caret()) {
        UserPick(hwnd, *s, at, m.mode() == ListModel::Mode::kExtended, false);
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (s->dragging) {
        // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED at once. The capture is
        // released only if this window still holds it.
        s->dragging = false;
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Once the capture is lost, the button's release may go to another window, so the drag has
      // to end here.
      s->dragging = false;
      return 0;
    case WM_LBUTTONDBLCLK: {
      long at = ItemAt(hwnd, *s, GET_Y_LPARAM(lparam));
      if (m.valid(at)) {
        UserPick(hwnd, *s, at, false, false);
        // Sent even if the pick changed nothing, which is usual, as the first click has already
        // selected the item.
        Notify(hwnd, *s, LBN_DBLCLK);
      }
      return 0;
    }
    case WM_KEYDOWN:
      KeyDown(hwnd, *s, wparam);
      return 0;
    case WM_CHAR: {
      // A letter selects the next item that starts with it.
      char c = static_cast<char>(wparam & 0xFF);
      // Leaves out control characters and the space, which KeyDown uses for toggling. Without the
      // unsigned cast, characters from 0x80 up would be negative where char is signed and be
      // dropped too.
      if (static_cast<unsigned char>(c) < 0x21 || m.count() == 0) return 0;
      long found = m.FindPrefix(m.caret(), std::string_view(&c, 1));
      if (found >= 0) UserPick(hwnd, *s, found, false, false);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      int delta = static_cast<SHORT>(HIWORD(wparam));
      // The delta is signed and positive when the wheel turns away from the user. One notch of 120
      // moves the top three items up; -240 moves it six down.
      m.set_top(m.top() - 3 * delta / 120, VisibleRows(hwnd, *s));
      Refresh(hwnd, *s);
      return 0;
    }
    case WM_VSCROLL: {
      long rows = VisibleRows(hwnd, *s);
      long top = m.top();
      switch (LOWORD(wparam)) {
        case SB_LINEUP:
          --top;
          break;
        case SB_LINEDOWN:
          ++top;
          break;
        case SB_PAGEUP:
          top -= rows;
          break;
        case SB_PAGEDOWN:
          top += rows;
          break;
        case SB_TOP:
          top = 0;
          break;
        case SB_BOTTOM:
          top = m.count();
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          top = HIWORD(wparam);
          break;
        default:
          return 0;
      }
      // The new top is passed on as computed: it may be negative after a line or page up, or equal
      // to the count after SB_BOTTOM. Bounding it is left to the model.
      m.set_top(top, rows);
      Refresh(hwnd, *s);
      return 0;
    }
    case LB_ADDSTRING: {
      long at = m.Add(TextArg(lparam));
      Refresh(hwnd, *s);
      return at;
    }
    case LB_INSERTSTRING: {
      long at = m.Insert(index, TextArg(lparam));
      if (at >= 0) Refresh(hwnd, *s);
      return at;
    }
    case LB_DELETESTRING: {
      long left = m.Delete(index);
      if (left >= 0) Refresh(hwnd, *s);
      return left;
    }
    case LB_RESETCONTENT:
      m.Clear();
      Refresh(hwnd, *s);
      return LB_OKAY;
    case LB_GETCOUNT:
      return m.count();
    case LB_GETCURSEL:
      return m.cur_sel();
    case LB_SETCURSEL: {
      long r = m.SetCurSel(index);
      if (r >= 0) m.EnsureVisible(r, VisibleRows(hwnd, *s));
      // Repaints for a negative result too, since index -1 is the way to clear the selection and
      // the old highlight has to go.
      Refresh(hwnd, *s);
      return r;
    }
    case LB_GETSEL:
      if (!m.valid(index)) return LB_ERR;
      return m.selected(index) ? 1 : 0;
    case LB_SETSEL: {
      long r = m.SetSel(wparam != 0, static_cast<long>(lparam));
      Refresh(hwnd, *s);
      return r;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
      if (!m.multi()) return LB_ERR;
      long first, last;
      bool select = true;
      // The two messages pack their arguments differently. LB_SELITEMRANGE has the flag in wparam
      // and 16-bit ends in lparam; the other has one end in each and expresses deselection by
      // their order: first 5 and last 2 deselects items 2 to 5.
      if (msg == LB_SELITEMRANGE) {
        select = wparam != 0;
        first = LOWORD(static_cast<uintptr_t>(lparam));
        last = HIWORD(static_cast<uintptr_t>(lparam));
      } else {
        first = index;
        last = static_cast<long>(lparam);
        if (first > last) {
          std::swap(first, last);
          select = false;
        }
      }
      for (long i = std::max(0L, first); i <= last && i < m.count(); ++i) {
        // The caret is put back after each SetSel, so that selecting a range does not carry it
        // along.
        long caret = m.caret();
        m.SetSel(select, i);
        m.set_caret(caret);
      }
      Refresh(hwnd, *s);
      return LB_OKAY;
    }
    case LB_GETSELCOUNT:
      return m.SelCount();
    case LB_GETSELITEMS: {
      if (!m.multi()) return LB_ERR;
      auto items = m.SelItems();
      // Here wparam is the number of entries the caller's array holds, so no more than that are
      // written. A null array still gets the count.
      long n = std::min(static_cast<long>(items.size()), index);
      auto* out = reinterpret_cast<int*>(lparam);
      for (long i = 0; i < n && out != nullptr; ++i)
        out[i] = static_cast<int>(items[static_cast<size_t>(i)]);
      return n;
    }
    case LB_GETTEXT:
      return CopyText(m, index, lparam);
    case LB_GETTEXTLEN:
      return m.valid(index) ? static_cast<LRESULT>(m.text(index).size()) : LB_ERR;
    case LB_FINDSTRING:
      return m.FindPrefix(index, TextArg(lparam));
    case LB_FINDSTRINGEXACT:
      return m.FindExact(index, TextArg(lparam));
    case LB_SELECTSTRING: {
      long found = m.FindPrefix(index, TextArg(lparam));
      if (found < 0) return LB_ERR;
      if (m.multi()) {
        m.set_caret(found);
      } else {
        m.SetCurSel(found);
      }
      m.EnsureVisible(found, VisibleRows(hwnd, *s));
      Refresh(hwnd, *s);
      return found;
    }
    case LB_GETITEMDATA:
      // Stored data of -1 looks the same as LB_ERR to the caller.
      return m.valid(index) ? m.data(index) : LB_ERR;
    case LB_SETITEMDATA:
      if (!m.valid(index)) return LB_ERR;
      m.set_data(index, static_cast<intptr_t>(lparam));
      return LB_OKAY;
    case LB_GETTOPINDEX:
      return m.top();
    case LB_SETTOPINDEX:
      // An empty list accepts index 0 or more; otherwise the index must name an item.
      if (index < 0 || (index >= m.count() && m.count() > 0)) return LB_ERR;
      m.set_top(index, VisibleRows(hwnd, *s));
      Refresh(hwnd, *s);
      return LB_OKAY;
    case LB_GETITEMHEIGHT:
      return s->item_height;
    case LB_SETITEMHEIGHT:
      if (LOWORD(static_cast<uintptr_t>(lparam)) == 0 ||
          LOWORD(static_cast<uintptr_t>(lparam)) > 255) {
        return LB_ERR;
      }
      s->item_height = LOWORD(static_cast<uintptr_t>(lparam));
      Refresh(hwnd, *s);
      return LB_OKAY;
    case LB_GETITEMRECT: {
      if (!m.valid(index) || lparam == 0) return LB_ERR;
      RECT rc;
      GetClientRect(hwnd, &rc);
      // Relative to the top item, so items scrolled off above get negative positions: item 2 with
      // top 5 and height 13 starts at -39.
      int y = static_cast<int>(index - m.top()) * s->item_height;
      *reinterpret_cast<RECT*>(lparam) = {rc.left, y, rc.right, y + s->item_height};
      return 1;
    }
    case LB_ITEMFROMPOINT: {
      long at = ItemAt(hwnd, *s, GET_Y_LPARAM(lparam));
      bool outside = !m.valid(at);
      // The low word names the nearest item, and the high word is 1 when the row holds none. With
      // 3 items from top 0, a point on row 5 gives item 2 and 1. The inner max keeps the bounds in
      // order for an empty list.
      at = std::clamp(at, 0L, std::max(0L, m.count() - 1));
      return MAKELRESULT(static_cast<WORD>(at), outside ? 1 : 0);
    }
    case LB_GETCARETINDEX:
      // Before any caret is set, a list with items reports item 0 and an empty one LB_ERR.
      return m.caret() < 0 ? (m.count() > 0 ? 0 : LB_ERR) : m.caret();
    case LB_SETCARETINDEX:
      if (!m.valid(index)) return LB_ERR;
      m.set_caret(index);
      m.EnsureVisible(index, VisibleRows(hwnd, *s));
      Refresh(hwnd, *s);
      return LB_OKAY;
    case LB_GETANCHORINDEX:
      return m.anchor();
    case kLbHoverSelect:
      // A drop-down list follows the mouse: the item under it is shown
      // selected, without a notification.
      if (m.valid(index) && m.cur_sel() != index) {
        // Reached only when the item differs from the current one, so mouse moves within a row
        // cause no repaint.
        m.SetCurSel(index);
        m.EnsureVisible(index, VisibleRows(hwnd, *s));
        Refresh(hwnd, *s);
      }
      return index;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_MOUSEACTIVATE:
      // Refusing activation keeps the window that holds the combo box active while its list is
      // clicked.
      if (s->combo != nullptr) return MA_NOACTIVATE;
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC ListBoxWindowProc() { return ListBoxProc; }
// Shares the procedure above; a drop-down list is told apart by the combo handle stored at
// WM_CREATE, not by its class.
WNDPROC ComboListWindowProc() { return ListBoxProc; }

}  // namespace platform::ui::detail
