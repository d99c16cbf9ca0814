// The tab control (WC_TABCONTROLA): one row of tabs over a raised panel.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Tab.h"
#include "platform/ui/controls/BarCommon.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui::detail {

namespace {

constexpr int kTabPadX = 6;   // text to a tab's side
constexpr int kTabPadY = 3;   // text to a tab's top and bottom
constexpr int kFirstTab = 2;  // the first tab's left edge
constexpr int kRise = 2;      // how far the selected tab stands out

// One tab. `image` is an index into the control's image list, and a negative value means no image;
// `lparam` and `state` are kept for the program and don't affect the drawing here.
struct Item {
  std::string text;
  int image = -1;
  LPARAM lparam = 0;
  DWORD state = 0;
};

// `selected` is -1 or a valid index into `items`, and every insertion or deletion has to adjust
// it. A positive `fixed.cx` or `fixed.cy` replaces the measured width or height.
struct TabState {
  std::vector<Item> items;
  int selected = -1;
  HIMAGELIST images = nullptr;
  HFONT font = nullptr;
  SIZE fixed{0, 0};  // TCM_SETITEMSIZE
  bool focused = false;
};

// Also the y where the panel begins, which is why Paint and Adjust call it. A line height of 13
// gives 13 + 2 * 3 + 2 = 21, where the last 2 leaves room above for the selected tab to rise.
int TabHeight(HWND hwnd, const TabState& s) {
  if (s.fixed.cy > 0) return s.fixed.cy;
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  int h = LineHeight(dc) + 2 * kTabPadY + kRise;
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return h;
}

// Tab i's rectangle (the unselected size; the selected one stands out).
RECT TabRect(HWND hwnd, const TabState& s, size_t index) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  int x = kFirstTab;
  RECT r{};
  int h = TabHeight(hwnd, s);
  for (size_t i = 0; i <= index && i < s.items.size(); ++i) {
    int w = s.fixed.cx > 0
                ? s.fixed.cx
                : TextWidth(dc, s.items[i].text.c_str(), s.items[i].text.size()) + 2 * kTabPadX;
    if (s.images != nullptr && s.items[i].image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(s.images, &cx, &cy);
      // The image and a 3-pixel gap widen only measured tabs; a fixed width already includes them.
      // Paint moves the text by the same amount.
      if (s.fixed.cx <= 0) w += cx + 3;
    }
    r = RECT{x, kRise, x + w, h};
    x += w;
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return r;
}

int HitTest(HWND hwnd, const TabState& s, POINT pt) {
  for (size_t i = 0; i < s.items.size(); ++i) {
    RECT r = TabRect(hwnd, s, i);
    // The selected tab is tested at the enlarged size Paint gives it, so its raised rim can be
    // clicked too. Where rectangles overlap, the lower index wins.
    if (static_cast<int>(i) == s.selected) {
      r.left -= kRise;
      r.right += kRise;
      r.top -= kRise;
    }
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

// TCN_SELCHANGING (a non-zero answer keeps the selection), then the change
// and TCN_SELCHANGE. False when vetoed or when nothing changes.
bool Choose(HWND hwnd, TabState& s, int index) {
  if (index < 0 || index >= static_cast<int>(s.items.size()) || index == s.selected) return false;
  NMHDR header{};
  if (NotifyParent(hwnd, &header, TCN_SELCHANGING) != 0) return false;
  // The parent may have destroyed the control or deleted tabs while it handled the notification.
  // The window is checked first, before the state is read again, and then the index is checked
  // against the current count.
  if (!IsWindow(hwnd) || index >= static_cast<int>(s.items.size())) return false;
  s.selected = index;
  InvalidateRect(hwnd, nullptr, TRUE);
  // Sent last, when the new selection is already stored, so a parent that asks for TCM_GETCURSEL
  // gets the new tab. `s` isn't touched afterwards, as this handler may destroy the window as
  // well.
  NotifyParent(hwnd, &header, TCN_SELCHANGE);
  return true;
}

// Converts between the control's rectangle and the area inside its panel; the two directions undo
// each other exactly. With a tab height of 21, a control of 0,0-200,100 has the inner area
// 4,23-196,96.
void Adjust(HWND hwnd, const TabState& s, bool larger, RECT* r) {
  int top = TabHeight(hwnd, s);
  if (larger) {
    r->left -= 4;
    r->top -= top + 2;
    r->right += 4;
    r->bottom += 4;
  } else {
    r->left += 4;
    r->top += top + 2;
    r->right -= 4;
    r->bottom -= 4;
  }
}

void Paint(HWND hwnd, TabState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  HBRUSH brush = SendCtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
  // Fills the strip behind the tabs and the panel's inside in one go; the DrawEdge below draws
  // only the panel's edges.
  FillRect(dc, &rc, brush);
  int top = TabHeight(hwnd, s);
  RECT panel{0, top, rc.right, rc.bottom};
  DrawEdge(dc, &panel, EDGE_RAISED, BF_RECT);
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  SetBkMode(dc, TRANSPARENT);
  COLORREF light = GetSysColor(COLOR_3DHIGHLIGHT), shadow = GetSysColor(COLOR_3DSHADOW),
           dark = GetSysColor(COLOR_3DDKSHADOW), face = GetSysColor(COLOR_3DFACE);
  bool enabled = IsEnabled(hwnd);
  // The selected tab last, so that it covers its neighbours' edges.
  std::vector<size_t> order;
  for (size_t i = 0; i < s.items.size(); ++i) {
    // Leaves the selected tab out here so that it is drawn once, at the end.
    if (static_cast<int>(i) != s.selected) order.push_back(i);
  }
  if (s.selected >= 0 && s.selected < static_cast<int>(s.items.size()))
    order.push_back(static_cast<size_t>(s.selected));
  for (size_t i : order) {
    RECT r = TabRect(hwnd, s, i);
    bool sel = static_cast<int>(i) == s.selected;
    if (sel) {
      // Two pixels wider on each side and two higher: with kRise as the unselected top, the
      // selected tab starts at y = 0.
      r.left -= kRise;
      r.right += kRise;
      r.top -= kRise;
      r.bottom += 2;  // covers the panel's edge: joins the panel
    }
    // The fill begins one pixel inside because the lines below form the outline, with the upper
    // corners cut for a rounded look. It runs to r.bottom without a bottom line, so the selected
    // tab opens into the panel.
    FillSolid(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom}, face);
    DrawLine(dc, r.left, r.top + 2, r.left, r.bottom, light);
    DrawLine(dc, r.left + 1, r.top + 1, r.left + 2, r.top + 1, light);
    DrawLine(dc, r.left + 2, r.top, r.right - 2, r.top, light);
    DrawLine(dc, r.right - 2, r.top + 1, r.right - 2, r.bottom, shadow);
    DrawLine(dc, r.right - 1, r.top + 2, r.right - 1, r.bottom, dark);
    DrawLine(dc, r.right - 2, r.top + 1, r.right - 1, r.top + 1, dark);
    RECT text{r.left + kTabPadX, r.top + 1, r.right - kTabPadX, r.bottom - (sel ? 1 : 0)};
    const Item& item = s.items[i];
    if (s.images != nullptr && item.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(s.images, &cx, &cy);
      ImageList_Draw(s.images, item.image, dc, text.left, (text.top + text.bottom - cy) / 2,
                     ILD_TRANSPARENT);
      // The text is centred in what remains to the right of the image, not in the whole tab.
      text.left += cx + 3;
    }
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawControlText(dc, item.text, text, DT_CENTER | DT_SINGLELINE | DT_VCENTER, enabled);
    if (sel && s.focused && !(WindowStyle(hwnd) & TCS_FOCUSNEVER)) {
      RECT focus{r.left + 3, r.top + 3, r.right - 3, r.bottom - 2};
      DrawFocusRect(dc, &focus);
    }
  }
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

// Fills only the fields the caller's mask asks for and leaves the others as they were.
bool Read(const Item& item, TCITEMA* out) {
  if (out == nullptr) return false;
  if ((out->mask & TCIF_TEXT) && out->pszText != nullptr && out->cchTextMax > 0) {
    // One byte is kept for the terminator: "Settings" with cchTextMax 5 comes back as "Sett".
    size_t n = std::min(item.text.size(), static_cast<size_t>(out->cchTextMax - 1));
    item.text.copy(out->pszText, n);
    out->pszText[n] = '\0';
  }
  if (out->mask & TCIF_IMAGE) out->iImage = item.image;
  if (out->mask & TCIF_PARAM) out->lParam = item.lparam;
  if (out->mask & TCIF_STATE) out->dwState = item.state & out->dwStateMask;
  return true;
}

// The counterpart of Read: fields outside the mask keep their value, so TCM_SETITEMA can change
// one property alone. On insertion they keep the defaults of a new Item.
void Write(Item& item, const TCITEMA& in) {
  if (in.mask & TCIF_TEXT) item.text = in.pszText != nullptr ? in.pszText : "";
  if (in.mask & TCIF_IMAGE) item.image = in.iImage;
  if (in.mask & TCIF_PARAM) item.lparam = in.lParam;
  // Only the bits in dwStateMask change: state 1 with mask 2 and new state 2 becomes 3.
  if (in.mask & TCIF_STATE)
    item.state = (item.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
}

LRESULT TabProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  TabState* s = ControlStateFor<TabState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  int count = static_cast<int>(s->items.size());
  // The signed cast turns a wparam of -1 into index -1, which the range checks below then reject.
  int index = static_cast<int>(static_cast<intptr_t>(wparam));
  auto redraw = [&] { InvalidateRect(hwnd, nullptr, TRUE); };
  switch (msg) {
    case TCM_INSERTITEMA: {
      auto* in = reinterpret_cast<const TCITEMA*>(lparam);
      if (in == nullptr || index < 0) return -1;
      // An index past the end appends: inserting at 99 with 3 tabs puts the new one at 3, and the
      // answer gives the place really used.
      int at = std::min(index, count);
      Item item;
      Write(item, *in);
      s->items.insert(s->items.begin() + at, item);
      // Keeps the same tab selected when one is inserted at or before it: with tab 1 selected, an
      // insertion at 0 moves the selection to 2. A selection of -1 fails this test and is set to 0
      // by the next line.
      if (s->selected >= at) ++s->selected;
      if (s->selected < 0) s->selected = 0;  // the first tab is selected
      redraw();
      return at;
    }
    case TCM_SETITEMA: {
      auto* in = reinterpret_cast<const TCITEMA*>(lparam);
      if (in == nullptr || index < 0 || index >= count) return FALSE;
      Write(s->items[static_cast<size_t>(index)], *in);
      redraw();
      return TRUE;
    }
    case TCM_GETITEMA:
      if (index < 0 || index >= count) return FALSE;
      return Read(s->items[static_cast<size_t>(index)], reinterpret_cast<TCITEMA*>(lparam)) ? TRUE
                                                                                            : FALSE;
    case TCM_DELETEITEM:
      if (index < 0 || index >= count) return FALSE;
      s->items.erase(s->items.begin() + index);
      if (s->selected == index) {
        // Deleting the selected tab leaves none selected, and the parent isn't notified; choosing
        // another tab is up to the program. Deleting an earlier tab only shifts the index.
        s->selected = -1;
      } else if (s->selected > index) {
        --s->selected;
      }
      redraw();
      return TRUE;
    case TCM_DELETEALLITEMS:
      s->items.clear();
      s->selected = -1;
      redraw();
      return TRUE;
    case TCM_GETITEMCOUNT:
      return count;
    case TCM_GETCURSEL:
    case TCM_GETCURFOCUS:
      return s->selected;
    case TCM_SETCURSEL:
    case TCM_SETCURFOCUS: {
      if (index < 0 || index >= count) return -1;
      int old = s->selected;
      s->selected = index;
      redraw();
      // Only TCM_SETCURSEL reports the previous selection, which is -1 when there was none.
      return msg == TCM_SETCURSEL ? old : 0;
    }
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (r == nullptr || index < 0 || index >= count) return FALSE;
      *r = TabRect(hwnd, *s, static_cast<size_t>(index));
      return TRUE;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(lparam);
      if (info == nullptr) return -1;
      int hit = HitTest(hwnd, *s, info->pt);
      info->flags = hit < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
      return hit;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (r != nullptr) Adjust(hwnd, *s, wparam != 0, r);
      return 0;
    }
    case TCM_SETIMAGELIST: {
      // The previous list is handed back and not destroyed, so it remains the program's to free.
      HIMAGELIST old = s->images;
      s->images = reinterpret_cast<HIMAGELIST>(lparam);
      redraw();
      return reinterpret_cast<LRESULT>(old);
    }
    case TCM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(s->images);
    case TCM_GETROWCOUNT:
      return count > 0 ? 1 : 0;
    case WM_LBUTTONDOWN: {
      // The coordinates are signed 16-bit values; without the SHORT casts a negative position
      // would turn into a large positive one.
      POINT pt{static_cast<SHORT>(LOWORD(static_cast<DWORD>(lparam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD>(lparam)))};
      int hit = HitTest(hwnd, *s, pt);
      if (hit < 0) return 0;
      if (!(WindowStyle(hwnd) & TCS_FOCUSNEVER)) SetFocus(hwnd);
      // SetFocus sends messages whose handlers may destroy the control, so the window is checked
      // before its state is used.
      if (IsWindow(hwnd)) Choose(hwnd, *s, hit);
      return 0;
    }
    case WM_KEYDOWN: {
      if (count == 0) return 0;
      int from = s->selected < 0 ? 0 : s->selected;
      if (wparam == VK_TAB && ControlDown()) {
        // Stepping back is done by adding count - 1, which keeps the modulo free of negative
        // numbers: from tab 0 of 3, (0 + 2) % 3 = 2. Ctrl+Tab thus wraps around, while the arrow
        // keys stop at the ends.
        int step = ShiftDown() ? count - 1 : 1;
        Choose(hwnd, *s, (from + step) % count);
      } else if (wparam == VK_LEFT && from > 0) {
        Choose(hwnd, *s, from - 1);
      } else if (wparam == VK_RIGHT && from + 1 < count) {
        Choose(hwnd, *s, from + 1);
      } else if (wparam == VK_HOME) {
        Choose(hwnd, *s, 0);
      } else if (wparam == VK_END) {
        Choose(hwnd, *s, count - 1);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      // In a dialog this makes the arrow keys arrive here as WM_KEYDOWN instead of moving the
      // focus to another control.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      s->focused = msg == WM_SETFOCUS;
      // The focus rectangle is part of Paint's output, so gaining or losing the focus needs a
      // repaint.
      redraw();
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(static_cast<DWORD>(lparam))) redraw();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
      redraw();
      return 0;
    case WM_ERASEBKGND:
      // Paint covers the whole client area with the parent's brush, so a separate erase would only
      // add flicker.
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC TabWindowProc() { return TabProc; }

}  // namespace platform::ui::detail
