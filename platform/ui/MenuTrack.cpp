// Showing menus: pop-up menu windows, the menu bar in the non-client area
// and the modal loop that tracks either.

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/DialogInternal.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuPrivate.h"
#include "platform/ui/MenuTrackPrivate.h"
#include "platform/ui/User.h"
#include "platform/ui/WindowInternal.h"

namespace platform::ui {

namespace detail {

namespace {

// Classic menu metrics, in pixels.
constexpr int kPopupBorder = 3;
// Kept free at the left of each text item even when nothing is checked, so the labels in a pop-up
// line up.
constexpr int kCheckColumn = 18;
constexpr int kArrowColumn = 16;
constexpr int kHintGap = 20;
constexpr int kSeparatorHeight = 8;
// Floor for a text row. Open takes the font height plus 4 if that is larger; the fallback height
// of 13 from MeasureDc gives exactly 17.
constexpr int kMinItemHeight = 17;
constexpr int kBarItemPadding = 7;
// The class name that Windows itself uses for its menu windows, so code that looks for menus by
// class finds these too.
constexpr const char* kPopupClass = "#32768";

bool Inside(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

RECT Offset(RECT r, int dx, int dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
  return r;
}

// Created on the first call and shared by all callers from then on. Callers select it into a DC
// and must select it out again, but must not delete it.
HFONT MenuFont() {
  static HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0,
                                  0, 0, 0, "MS Sans Serif");
  return font;
}

// A DC for measuring text in the menu font.
class MeasureDc {
 public:
  MeasureDc() : dc_(CreateCompatibleDC(nullptr)) {
    if (dc_ != nullptr) old_ = SelectObject(dc_, MenuFont());
  }
  ~MeasureDc() {
    if (dc_ != nullptr) {
      // The old font goes back in before the DC is deleted, because the menu font is shared and
      // has to outlive this DC.
      SelectObject(dc_, old_);
      DeleteDC(dc_);
    }
  }
  MeasureDc(const MeasureDc&) = delete;
  MeasureDc& operator=(const MeasureDc&) = delete;
  int Width(const std::string& text) const {
    SIZE size;
    // Empty text measures 0. Open relies on this: a hint width of 0 means that no item has a hint
    // and no gap is added.
    if (dc_ == nullptr || text.empty() ||
        !GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &size)) {
      return 0;
    }
    return size.cx;
  }
  int Height() const {
    TEXTMETRICA metrics;
    if (dc_ == nullptr || !GetTextMetricsA(dc_, &metrics)) return 13;
    return metrics.tmHeight;
  }

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

bool Grayed(const MenuItem& item) { return (item.state & MF_GRAYED) != 0; }
// Only separators are excluded, so the highlight can land on a grayed item. Choosable is the
// stricter test that decides whether the item can be picked.
bool Selectable(const MenuItem& item) { return !(item.type & MF_SEPARATOR); }
bool Choosable(const MenuItem& item) {
  return Selectable(item) && !(item.state & (MF_GRAYED | MF_DISABLED));
}

// ---------------------------------------------------------------------------
// The menu bar's layout and look.

struct BarState {
  // -1 means no item is highlighted. With a highlighted item, `open` selects the sunken look
  // instead of the raised one.
  int hot = -1;
  bool open = false;
};

// Allocated once and never freed, as is the map below, so no static destructor can take either
// away while a thread still uses it at exit.
std::mutex& BarMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::map<HWND, BarState>& BarStates() {
  static auto* states = new std::map<HWND, BarState>;
  return *states;
}

// Records what PaintBar shows for the window and asks for a repaint. A negative `hot` erases the
// entry, so the map only holds windows with a highlighted bar item. The lock is released before
// InvalidateNonClient, because a paint run from inside that call would enter GetBarState and need
// the same non-recursive mutex.
void SetBarState(HWND hwnd, int hot, bool open) {
  {
    std::lock_guard<std::mutex> lock(BarMutex());
    if (hot < 0) {
      BarStates().erase(hwnd);
    } else {
      BarStates()[hwnd] = BarState{hot, open};
    }
  }
  InvalidateNonClient(hwnd);
}

BarState GetBarState(HWND hwnd) {
  std::lock_guard<std::mutex> lock(BarMutex());
  auto it = BarStates().find(hwnd);
  return it == BarStates().end() ? BarState{} : it->second;
}

// Item rectangles relative to the bar's top-left corner, wrapping into rows
// of SM_CYMENU.
std::vector<RECT> BarLayout(HMENU menu, int width, int* height) {
  std::vector<MenuItem> items;
  std::vector<RECT> rects;
  *height = 0;
  // An unknown or empty menu leaves the height at 0, so such a bar takes no room.
  if (!SnapshotMenu(menu, &items) || items.empty()) return rects;
  MeasureDc measure;
  int row_height = GetSystemMetrics(SM_CYMENU);
  if (row_height <= 0) row_height = 19;
  int x = 0;
  int y = 0;
  for (const MenuItem& item : items) {
    int item_width = measure.Width(MenuPlainText(item.text)) + 2 * kBarItemPadding;
    // The x > 0 test keeps an item wider than the whole bar on its row instead of leaving an empty
    // row above it. With width 100, row height 19 and items 60 and 50 wide, 60 + 50 exceeds 100,
    // so the second starts at (0, 19) and the total height is 19 + 19 + 1 = 39.
    if (x > 0 && x + item_width > width) {
      x = 0;
      y += row_height;
    }
    rects.push_back(RECT{x, y, x + item_width, y + row_height});
    x += item_width;
  }
  *height = y + row_height + 1;
  return rects;
}

// Runs the same layout as PaintBar and the hit tests, so the room reserved for the bar matches
// what is drawn and clicked. The result depends on the width, since a narrow bar wraps into more
// rows.
int BarHeight(HWND /*hwnd*/, HMENU menu, int width) {
  int height = 0;
  BarLayout(menu, width, &height);
  return height;
}

void DrawMenuText(HDC dc, const std::string& text, RECT rect, UINT format, bool grayed,
                  COLORREF color) {
  // Grayed text is embossed: a highlight-coloured copy one pixel down and right, then the
  // shadow-coloured text over it. `color` is ignored in this case.
  if (grayed) {
    RECT shifted = Offset(rect, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &shifted, format);
    SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  } else {
    SetTextColor(dc, color);
  }
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

void PaintBar(HWND hwnd, HMENU menu, HDC dc, const RECT& bar) {
  FillRect(dc, &bar, GetSysColorBrush(COLOR_MENU));
  int height = 0;
  std::vector<RECT> rects = BarLayout(menu, bar.right - bar.left, &height);
  std::vector<MenuItem> items;
  if (!SnapshotMenu(menu, &items)) return;
  BarState state = GetBarState(hwnd);
  HGDIOBJ old_font = SelectObject(dc, MenuFont());
  int old_mode = SetBkMode(dc, TRANSPARENT);
  // The rectangles and the items come from two separate snapshots, and another thread may change
  // the menu between them. Stopping at the shorter list keeps both indexes in range.
  for (size_t i = 0; i < items.size() && i < rects.size(); ++i) {
    RECT rect = Offset(rects[i], bar.left, bar.top);
    bool hot = state.hot == static_cast<int>(i);
    RECT text_rect = rect;
    if (hot) {
      RECT edge = rect;
      DrawEdge(dc, &edge, state.open ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
      // The label moves by one pixel with the sunken edge, which makes the open item look pressed.
      if (state.open) text_rect = Offset(text_rect, 1, 1);
    }
    DrawMenuText(dc, MenuTextLabel(items[i].text), text_rect,
                 DT_SINGLELINE | DT_VCENTER | DT_CENTER, Grayed(items[i]),
                 GetSysColor(COLOR_MENUTEXT));
  }
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_font);
}

// The bar of `hwnd` in screen coordinates (empty when it has none).
RECT BarScreenRect(HWND hwnd, HMENU menu) {
  RECT window;
  if (menu == nullptr || !GetWindowRect(hwnd, &window)) return RECT{};
  // The bar sits directly on top of the client area, so its bottom is the client's top edge and it
  // grows upwards. For a window at (100, 50), a client origin of (4, 42), a client width of 300
  // and a bar height of 20, the result is (104, 72, 404, 92).
  POINT origin = ClientOrigin(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  int height = BarHeight(hwnd, menu, client.right);
  int left = window.left + origin.x;
  int bottom = window.top + origin.y;
  return RECT{left, bottom - height, left + client.right, bottom};
}

}  // namespace

// Computes the layout afresh on each call. Returns false for a window without a menu and for an
// index past the last item; MenuBarMessageHook uses the latter to end its search.
bool GetMenuBarItemRect(HWND hwnd, int index, RECT* screen) {
  HMENU menu = GetWindowMenuHandle(hwnd);
  if (menu == nullptr) return false;
  RECT bar = BarScreenRect(hwnd, menu);
  int height = 0;
  std::vector<RECT> rects = BarLayout(menu, bar.right - bar.left, &height);
  if (index < 0 || static_cast<size_t>(index) >= rects.size()) return false;
  *screen = Offset(rects[static_cast<size_t>(index)], bar.left, bar.top);
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// Pop-up menu windows.

struct PopupLevel {
  HMENU menu = nullptr;
  HWND window = nullptr;
  HWND owner = nullptr;
  // A copy taken when the pop-up opens, so later changes to the menu don't show in it. `items`,
  // `rects` and `select_changed` run in parallel and must keep the same length.
  std::vector<MenuItem> items;
  std::vector<RECT> rects;  // client coordinates
  int hot = -1;
  int open_index = -1;  // the item whose sub-menu is shown
  // False until the first WM_PAINT, which has to draw the background and frame as well as the
  // items.
  bool painted = false;
  // Set by SetHot for items whose highlight changed, cleared once the item is drawn. It tells
  // owner-drawn items apart as ODA_SELECT or ODA_DRAWENTIRE.
  std::vector<bool> select_changed;
};

// Registers the class once per process, whichever thread opens a menu first; other threads
// arriving meanwhile wait until it is done.
void RegisterPopupClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA wc;
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
      return PopupWindowProc(hwnd, msg, wparam, lparam);
    };
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // A system colour index plus one stands for that colour's brush in a window class; the offset
    // keeps colour 0 from looking like a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_MENU + 1));
    wc.lpszClassName = kPopupClass;
    RegisterClassA(&wc);
  });
}

void DrawCheck(HDC dc, const RECT& column, bool radio, COLORREF color) {
  int cx = (column.left + column.right) / 2;
  int cy = (column.top + column.bottom) / 2;
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HBRUSH brush = CreateSolidBrush(color);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  if (radio) {
    Ellipse(dc, cx - 3, cy - 3, cx + 3, cy + 3);
  } else {
    // The tick is drawn three times, each one pixel lower, to make it thick. In an 18 by 17 cell
    // at the origin the centre is (9, 8), and the first pass runs from (5, 7) to (7, 9) and up to
    // (12, 4).
    for (int thick = 0; thick < 3; ++thick) {
      MoveToEx(dc, cx - 4, cy - 1 + thick, nullptr);
      LineTo(dc, cx - 2, cy + 1 + thick);
      LineTo(dc, cx + 3, cy - 4 + thick);
    }
  }
  // The previous objects are selected back first, since a pen or brush must not be deleted while
  // it is selected in a DC.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void DrawArrow(HDC dc, const RECT& rect, COLORREF color) {
  // Centres the arrow in the arrow column. For a right edge of 150, cx is 150 - 8 - 1 = 141, so
  // the triangle spans x from 139 to its tip at 143.
  int cx = rect.right - kArrowColumn / 2 - 1;
  int cy = (rect.top + rect.bottom) / 2;
  POINT points[3] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HBRUSH brush = CreateSolidBrush(color);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  Polygon(dc, points, 3);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
}

// Draws one item in one of three ways: a separator line, a WM_DRAWITEM to the owner, or text with
// check mark, hint and arrow. `action` matters only to owner-drawn items; the text path repaints
// its whole row each time.
void DrawPopupItem(PopupLevel* level, HDC dc, size_t index, UINT action) {
  const MenuItem& item = level->items[index];
  RECT rect = level->rects[index];
  bool hot = level->hot == static_cast<int>(index);
  if (item.type & MF_SEPARATOR) {
    RECT line{rect.left + 1, (rect.top + rect.bottom) / 2 - 1, rect.right - 1,
              (rect.top + rect.bottom) / 2 + 1};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    return;
  }
  if (item.type & MF_OWNERDRAW) {
    DRAWITEMSTRUCT draw;
    draw.CtlType = ODT_MENU;
    draw.CtlID = 0;
    draw.itemID = item.id;
    draw.itemAction = action;
    draw.itemState = (hot ? ODS_SELECTED : 0) | (item.state & MF_GRAYED ? ODS_GRAYED : 0) |
                     (item.state & MF_DISABLED ? ODS_DISABLED : 0) |
                     (item.state & MF_CHECKED ? ODS_CHECKED : 0);
    // For menus this field carries the menu handle rather than a window, which is the Win32
    // convention with ODT_MENU.
    draw.hwndItem = reinterpret_cast<HWND>(level->menu);
    draw.hDC = dc;
    draw.rcItem = rect;
    draw.itemData = item.data;
    // On a highlight change the old look is still on screen, as the window doesn't erase its
    // background, so the row is cleared before the owner draws.
    if (action == ODA_SELECT) FillRect(dc, &rect, GetSysColorBrush(COLOR_MENU));
    // Whatever fonts, colours or modes the owner leaves in the DC are undone afterwards, so they
    // can't affect the items drawn next.
    int saved = SaveDC(dc);
    SendMessageA(level->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
    RestoreDC(dc, saved);
    return;
  }
  FillRect(dc, &rect, GetSysColorBrush(hot ? COLOR_HIGHLIGHT : COLOR_MENU));
  bool grayed = Grayed(item);
  COLORREF color =
      GetSysColor(hot ? (grayed ? COLOR_GRAYTEXT : COLOR_HIGHLIGHTTEXT) : COLOR_MENUTEXT);
  // A highlighted grayed item is drawn in plain gray text; the emboss is used only on the normal
  // menu background.
  bool emboss = grayed && !hot;
  HGDIOBJ old_font = SelectObject(dc, MenuFont());
  int old_mode = SetBkMode(dc, TRANSPARENT);
  // Label and hint share this rectangle, one left-aligned and one right-aligned. They don't
  // collide because Open made the row wide enough for the widest label, the gap and the widest
  // hint.
  RECT label{rect.left + kCheckColumn, rect.top, rect.right - kArrowColumn, rect.bottom};
  DrawMenuText(dc, MenuTextLabel(item.text), label, DT_SINGLELINE | DT_VCENTER | DT_LEFT, emboss,
               color);
  std::string hint = MenuTextHint(item.text);
  if (!hint.empty()) {
    // DT_NOPREFIX shows an '&' in the hint as it is, while the label is drawn without the flag so
    // that its mnemonic is underlined.
    DrawMenuText(dc, hint, label, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX, emboss,
                 color);
  }
  COLORREF mark = emboss ? GetSysColor(COLOR_BTNSHADOW) : color;
  if (item.state & MF_CHECKED) {
    DrawCheck(dc, RECT{rect.left, rect.top, rect.left + kCheckColumn, rect.bottom}, item.radio,
              mark);
  }
  if (item.submenu != nullptr) DrawArrow(dc, rect, mark);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_font);
}

}  // namespace

// Finds its level through GWL_USERDATA. That is null before Open has stored the pointer and after
// CloseFrom has cleared it, so messages during creation and destruction must cope with no level.
// WM_PAINT then still runs BeginPaint and EndPaint, which validate the window.
LRESULT PopupWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* level = reinterpret_cast<PopupLevel*>(GetWindowLongPtrA(hwnd, GWL_USERDATA));
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr && level != nullptr) {
        RECT client;
        GetClientRect(hwnd, &client);
        bool full = !level->painted;
        if (full) {
          FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
          RECT edge = client;
          DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
        }
        for (size_t i = 0; i < level->items.size(); ++i) {
          const RECT& r = level->rects[i];
          bool touched = r.left < ps.rcPaint.right && r.right > ps.rcPaint.left &&
                         r.top < ps.rcPaint.bottom && r.bottom > ps.rcPaint.top;
          if (!touched) continue;
          UINT action = !full && level->select_changed[i] ? ODA_SELECT : ODA_DRAWENTIRE;
          DrawPopupItem(level, dc, i, action);
          // Cleared only for items actually drawn; one outside the update rectangle keeps its mark
          // for a later paint.
          level->select_changed[i] = false;
        }
        level->painted = true;
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Claims the erase as done, because the first WM_PAINT fills the background itself and erasing
    // on each highlight change would flicker.
    case WM_ERASEBKGND:
      return 1;
    // A click in the pop-up must not take activation away from the owner window.
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

namespace {

// ---------------------------------------------------------------------------
// The tracking loop.

class MenuTracker;
// The innermost tracker running on this thread, or null. EndMenu uses it to reach the loop, and
// TrackBar and TrackPopupMenuEx use it to refuse nested menus.
thread_local MenuTracker* tls_tracker = nullptr;

class MenuTracker {
 public:
  MenuTracker(HWND owner, UINT flags) : owner_(owner), flags_(flags) {}
  // Does nothing after Run, which has already closed all levels.
  ~MenuTracker() { CloseFrom(0); }
  MenuTracker(const MenuTracker&) = delete;
  MenuTracker& operator=(const MenuTracker&) = delete;

  // Pop-up mode: the root level at a screen point.
  bool OpenRoot(HMENU menu, int x, int y, const RECT* exclude) {
    // Sent before Open copies the items, so that changes the owner makes to the menu in its
    // handler appear in the pop-up.
    Notify(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
    return Open(menu, x, y, exclude, false) != nullptr;
  }

  // Bar mode: the bar of `window`, with item `hot` highlighted and its
  // pop-up open when `open`.
  void StartBar(HWND window, HMENU bar, int hot, bool open) {
    bar_window_ = window;
    bar_menu_ = bar;
    // Sent before SetBarHot reads the bar's items, so the owner can still update the bar.
    Notify(WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    SetBarHot(hot, open, false);
  }

  // The modal loop. Key and mouse messages drive the menu and are not dispatched to their windows;
  // other messages are dispatched as usual. Returns the picked command, or 0 if the menu ended
  // without one. The callers deliver the command, by which time all pop-ups are closed.
  UINT Run() {
    // Saved so that a menu opened with TPM_RECURSE inside another one hands control back: once it
    // ends, EndMenu acts on the outer menu again.
    MenuTracker* outer = tls_tracker;
    tls_tracker = this;
    HWND capture = levels_.empty() ? bar_window_ : levels_[0]->window;
    SetCapture(capture);
    Notify(WM_ENTERMENULOOP, bar_window_ == nullptr ? TRUE : FALSE, 0);
    bool quit = false;
    WPARAM quit_code = 0;
    while (!done_) {
      MSG msg;
      BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0) {
        // GetMessageA has consumed the WM_QUIT. It is posted again with the same code at the end,
        // so that the program's own message loop stops too.
        quit = true;
        quit_code = msg.wParam;
        break;
      }
      if (got < 0) break;
      if (IsKeyMessage(msg.message)) {
        OnKey(msg);
      } else if (IsMouseMessage(msg.message)) {
        OnMouse(msg);
      } else {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      // A dispatched message may have destroyed the owner, and then nobody is left to receive the
      // pick.
      if (!IsWindow(owner_)) done_ = true;
    }
    CloseFrom(0);
    if (bar_window_ != nullptr) SetBarState(bar_window_, -1, false);
    ReleaseCapture();
    Notify(WM_EXITMENULOOP, bar_window_ == nullptr ? TRUE : FALSE, 0);
    // Flags of 0xFFFF with a null menu are the Win32 signal that the menu has closed; owners use
    // it to clear a status line, for example.
    Notify(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    tls_tracker = outer;
    if (quit) PostQuitMessage(static_cast<int>(quit_code));
    return picked_;
  }

  // Only sets the flag. Run tests it before fetching the next message, so the menu closes after
  // the current message has been handled. `picked_` stays as it is.
  void Cancel() { done_ = true; }

  static PopupLevel* LevelOf(HWND window) {
    return reinterpret_cast<PopupLevel*>(GetWindowLongPtrA(window, GWL_USERDATA));
  }

 private:
  static bool IsKeyMessage(UINT msg) {
    return msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_CHAR || msg == WM_SYSCHAR ||
           msg == WM_KEYUP || msg == WM_SYSKEYUP;
  }
  static bool IsMouseMessage(UINT msg) {
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
           (msg >= WM_NCMOUSEMOVE && msg <= WM_NCRBUTTONDBLCLK);
  }

  void Notify(UINT msg, WPARAM wparam, LPARAM lparam) {
    // TPM_NONOTIFY silences only what goes through here. WM_MEASUREITEM and WM_DRAWITEM are sent
    // directly, so owner-drawn items still work with the flag.
    if (flags_ & TPM_NONOTIFY) return;
    if (IsWindow(owner_)) SendMessageA(owner_, msg, wparam, lparam);
  }

  // Copies the items, measures them, places the window, then creates and shows it as the new
  // innermost level. Returns nullptr, with `levels_` unchanged, for an unknown or empty menu or
  // when the window can't be created. The returned pointer is owned by `levels_` and valid until
  // CloseFrom removes the level. Callers send WM_INITMENUPOPUP beforehand.
  PopupLevel* Open(HMENU menu, int x, int y, const RECT* exclude, bool from_bar) {
    RegisterPopupClass();
    auto level = std::make_unique<PopupLevel>();
    level->menu = menu;
    level->owner = owner_;
    if (!SnapshotMenu(menu, &level->items) || level->items.empty()) return nullptr;
    MeasureDc measure;
    int text_height = std::max(measure.Height() + 4, kMinItemHeight);
    int label_width = 0;
    int hint_width = 0;
    int drawn_width = 0;
    std::vector<int> heights;
    for (const MenuItem& item : level->items) {
      int height = text_height;
      if (item.type & MF_SEPARATOR) {
        height = kSeparatorHeight;
      } else if (item.type & MF_OWNERDRAW) {
        MEASUREITEMSTRUCT mis;
        mis.CtlType = ODT_MENU;
        mis.CtlID = 0;
        mis.itemID = item.id;
        // Preset to a normal text row, so an owner that leaves the height alone gets a usable
        // item.
        mis.itemHeight = static_cast<UINT>(text_height);
        mis.itemData = item.data;
        SendMessageA(owner_, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
        height = static_cast<int>(mis.itemHeight);
        drawn_width = std::max(drawn_width, static_cast<int>(mis.itemWidth));
      } else {
        label_width = std::max(label_width, measure.Width(MenuPlainText(item.text)));
        hint_width = std::max(hint_width, measure.Width(MenuTextHint(item.text)));
      }
      heights.push_back(height);
    }
    // With a widest label of 60 and a widest hint of 30, the inner width is 18 + 60 + 20 + 30 + 16
    // = 144 and the window, with its borders, 150. Without hints it would be 18 + 60 + 16 = 94 and
    // 100.
    int inner =
        kCheckColumn + label_width + (hint_width > 0 ? kHintGap + hint_width : 0) + kArrowColumn;
    // An owner's width counts for the whole row, so the check and arrow columns are not added to
    // it.
    inner = std::max(inner, drawn_width);
    int y_at = kPopupBorder;
    for (int height : heights) {
      level->rects.push_back(RECT{kPopupBorder, y_at, kPopupBorder + inner, y_at + height});
      y_at += height;
    }
    level->select_changed.assign(level->items.size(), false);
    int width = inner + 2 * kPopupBorder;
    // `y_at` already includes the top border: three rows of 17 end at 3 + 51 = 54, and the window
    // is 57 high.
    int height = y_at + kPopupBorder;

    // The alignment flags apply to the root pop-up only. `from_bar` is also true for sub-menus,
    // whose position follows from their parent item.
    if (!from_bar) {
      if (flags_ & TPM_RIGHTALIGN) {
        x -= width;
      } else if (flags_ & TPM_CENTERALIGN) {
        x -= width / 2;
      }
      if (flags_ & TPM_BOTTOMALIGN) {
        y -= height;
      } else if (flags_ & TPM_VCENTERALIGN) {
        y -= height / 2;
      }
    }
    int screen_width = GetSystemMetrics(SM_CXSCREEN);
    int screen_height = GetSystemMetrics(SM_CYSCREEN);
    // Past the right edge the menu flips to the left of the excluded rectangle if it fits there,
    // else it is pushed against the edge. On an 800-wide screen with a 150-wide menu at x = 700,
    // an exclusion starting at 600 gives x = 450; without one x is 650.
    if (x + width > screen_width) {
      x = exclude != nullptr && exclude->left - width >= 0 ? exclude->left - width
                                                           : screen_width - width;
    }
    if (y + height > screen_height) {
      y = exclude != nullptr && exclude->top - height >= 0 ? exclude->top - height
                                                           : screen_height - height;
    }
    // Comes last, so that a menu larger than the screen still shows its top-left corner.
    x = std::max(0, x);
    y = std::max(0, y);

    HWND owner_root = owner_ != nullptr ? GetAncestor(owner_, GA_ROOT) : nullptr;
    HWND window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, x, y,
                                  width, height, owner_root, nullptr, nullptr, nullptr);
    if (window == nullptr) return nullptr;
    level->window = window;
    // Must be set before the window is shown, because UpdateWindow paints at once and the window
    // procedure needs the level. Moving the unique_ptr afterwards doesn't change the address.
    SetWindowLongPtrA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(level.get()));
    PopupLevel* raw = level.get();
    levels_.push_back(std::move(level));
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    MenuAppearance appearance;
    appearance.window = window;
    appearance.menu = menu;
    appearance.owner = owner_;
    // Taken from the tracker's mode, not from `from_bar`, which is true for sub-menus of a plain
    // pop-up as well.
    appearance.from_menu_bar = bar_window_ != nullptr;
    CallMenuHook(appearance);
    return raw;
  }

  // Closes the levels from `depth` on.
  void CloseFrom(size_t depth) {
    // Closes the innermost level first. Each level leaves `levels_` and its window loses the
    // pointer before DestroyWindow, so messages sent during destruction no longer reach it. A
    // depth at or past the end closes nothing.
    while (levels_.size() > depth) {
      std::unique_ptr<PopupLevel> level = std::move(levels_.back());
      levels_.pop_back();
      if (level->window != nullptr && IsWindow(level->window)) {
        SetWindowLongPtrA(level->window, GWL_USERDATA, 0);
        DestroyWindow(level->window);
      }
      Notify(WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(level->menu), 0);
    }
    // The level that is now innermost has no sub-menu showing; without this, OpenSub would take
    // the item as still open and ignore it.
    if (!levels_.empty()) levels_.back()->open_index = -1;
    if (!levels_.empty() && GetCapture() != levels_[0]->window) SetCapture(levels_[0]->window);
  }

  void SetHot(PopupLevel* level, int index) {
    if (level->hot == index) return;
    int old = level->hot;
    level->hot = index;
    // Only the rows losing and gaining the highlight are repainted: moving from 2 to 4 marks and
    // invalidates those two. -1 means no item and is skipped.
    for (int i : {old, index}) {
      if (i < 0) continue;
      level->select_changed[static_cast<size_t>(i)] = true;
      InvalidateRect(level->window, &level->rects[static_cast<size_t>(i)], FALSE);
    }
    if (index >= 0) {
      const MenuItem& item = level->items[static_cast<size_t>(index)];
      UINT flags = (item.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) | MF_HILITE |
                   (item.submenu != nullptr ? MF_POPUP : 0) | (item.type & MF_OWNERDRAW);
      // WM_MENUSELECT identifies an item with a sub-menu by its position and any other by its
      // command.
      WORD key = item.submenu != nullptr ? static_cast<WORD>(index) : static_cast<WORD>(item.id);
      Notify(WM_MENUSELECT, MAKEWPARAM(key, static_cast<WORD>(flags)),
             reinterpret_cast<LPARAM>(level->menu));
    }
  }

  size_t DepthOf(PopupLevel* level) const {
    for (size_t i = 0; i < levels_.size(); ++i) {
      if (levels_[i].get() == level) return i;
    }
    // Not found gives the level count, so closing from one past it closes nothing.
    return levels_.size();
  }

  // Opens the sub-menu of item `index` of `level`.
  void OpenSub(PopupLevel* level, int index, bool select_first) {
    const MenuItem& item = level->items[static_cast<size_t>(index)];
    if (item.submenu == nullptr || Grayed(item)) return;
    // Mouse moves over the item call this again and again; the check keeps the sub-menu from
    // closing and reopening each time.
    if (level->open_index == index) return;
    // Removes a sub-menu opened from another item of this level, along with anything deeper,
    // before the new one is added.
    CloseFrom(DepthOf(level) + 1);
    Notify(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu),
           MAKELPARAM(static_cast<WORD>(index), FALSE));
    RECT window;
    GetWindowRect(level->window, &window);
    const RECT& r = level->rects[static_cast<size_t>(index)];
    // The item's row in screen coordinates, so that a sub-menu without room on the right opens on
    // the left of it.
    RECT exclude = Offset(r, window.left, window.top);
    // Overlaps the parent slightly and moves up by the border, so the first sub-item lines up with
    // the parent row. For a parent at (100, 100) and an item at (3, 20, 147, 37), the sub-menu
    // opens at (245, 117) and its first row starts at 120, level with the item.
    PopupLevel* sub = Open(item.submenu, window.left + r.right - 2,
                           window.top + r.top - kPopupBorder, &exclude, true);
    if (sub == nullptr) return;
    level->open_index = index;
    if (select_first) SelectNext(sub, -1, 1);
  }

  // Moves the highlight in direction `step`, wrapping round and skipping separators. With 5 items,
  // from 4 down gives 5 % 5 = 0, and from 0 up gives (-1 + 5) % 5 = 4. From -1 down starts at 0.
  // Each index is tried once, so a menu of separators alone leaves the highlight unchanged.
  void SelectNext(PopupLevel* level, int from, int step) {
    int count = static_cast<int>(level->items.size());
    if (from < 0 && step < 0) from = count;  // Up with nothing selected: the last item
    for (int n = 1; n <= count; ++n) {
      int i = ((from + step * n) % count + count) % count;
      if (Selectable(level->items[static_cast<size_t>(i)])) {
        SetHot(level, i);
        return;
      }
    }
  }

  void Pick(const MenuItem& item) {
    // The callers read 0 as nothing picked, so an item with command 0 closes the menu without a
    // WM_COMMAND.
    picked_ = item.id;
    done_ = true;
  }

  // Activates item `index` of `level` (Enter, a click, a mnemonic).
  void Activate(PopupLevel* level, int index, bool from_keyboard) {
    const MenuItem& item = level->items[static_cast<size_t>(index)];
    if (item.submenu != nullptr) {
      OpenSub(level, index, from_keyboard);
      return;
    }
    // A grayed or disabled item is ignored and the menu stays open.
    if (Choosable(item)) Pick(item);
  }

  // The bar's items and their screen rectangles.
  std::vector<RECT> BarRects(std::vector<MenuItem>* items) const {
    std::vector<RECT> rects;
    // In pop-up mode there is no bar and the result is empty, so the mouse code's bar loop simply
    // doesn't run.
    if (bar_window_ == nullptr || !SnapshotMenu(bar_menu_, items)) return rects;
    RECT bar = BarScreenRect(bar_window_, bar_menu_);
    int height = 0;
    for (const RECT& r : BarLayout(bar_menu_, bar.right - bar.left, &height)) {
      rects.push_back(Offset(r, bar.left, bar.top));
    }
    return rects;
  }

  // Moves the highlight to bar item `index` and, if `open`, shows its pop-up. Any open pop-up is
  // closed first. An index outside the bar changes nothing. `select_first` is set for keyboard
  // use, where the first item should be highlighted at once.
  void SetBarHot(int index, bool open, bool select_first) {
    std::vector<MenuItem> items;
    std::vector<RECT> rects = BarRects(&items);
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return;
    CloseFrom(0);
    bar_hot_ = index;
    // Becomes true only once a pop-up is really shown. An item without a sub-menu, a grayed one or
    // an empty menu ends up highlighted but not open, and the last SetBarState call corrects the
    // look accordingly.
    bar_open_ = false;
    SetBarState(bar_window_, index, open);
    const MenuItem& item = items[static_cast<size_t>(index)];
    if (open && item.submenu != nullptr && !Grayed(item)) {
      Notify(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu),
             MAKELPARAM(static_cast<WORD>(index), FALSE));
      const RECT& r = rects[static_cast<size_t>(index)];
      // The pop-up hangs from the item's bottom edge; passing the item as the exclusion lets it
      // flip above the bar item when there is no room below.
      PopupLevel* level = Open(item.submenu, r.left, r.bottom, &r, true);
      if (level != nullptr) {
        bar_open_ = true;
        if (select_first) SelectNext(level, -1, 1);
      }
    }
    // With no pop-up to hold the capture, the bar's window takes it so that mouse input still
    // comes to this loop.
    if (levels_.empty()) SetCapture(bar_window_);
    SetBarState(bar_window_, index, bar_open_);
  }

  void MoveBar(int step) {
    std::vector<MenuItem> items;
    BarRects(&items);
    int count = static_cast<int>(items.size());
    if (count == 0) return;
    // Wraps at both ends: with 4 items, right from 3 gives 0 and left from 0 gives 3. An open bar
    // tries to open the next pop-up, a closed one only moves the highlight.
    SetBarHot(((bar_hot_ + step) % count + count) % count, bar_open_, true);
  }

  void OnKey(const MSG& msg) {
    // Keys act on the innermost pop-up; it is null when only the bar is highlighted.
    PopupLevel* level = levels_.empty() ? nullptr : levels_.back().get();
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      switch (static_cast<int>(msg.wParam)) {
        case VK_UP:
        case VK_DOWN:
          if (level != nullptr) {
            SelectNext(level, level->hot, msg.wParam == static_cast<WPARAM>(VK_UP) ? -1 : 1);
          } else if (bar_window_ != nullptr) {
            SetBarHot(bar_hot_, true, true);
          }
          return;
        case VK_RIGHT:
          // An item with a sub-menu opens it; from any other item, Right goes to the next bar
          // item.
          if (level != nullptr && level->hot >= 0 &&
              level->items[static_cast<size_t>(level->hot)].submenu != nullptr) {
            OpenSub(level, level->hot, true);
          } else if (bar_window_ != nullptr) {
            MoveBar(1);
          }
          return;
        case VK_LEFT:
          // Closes one sub-menu at a time. In the first pop-up of a bar, Left moves along the bar
          // instead.
          if (levels_.size() > 1) {
            CloseFrom(levels_.size() - 1);
          } else if (bar_window_ != nullptr) {
            MoveBar(-1);
          }
          return;
        case VK_RETURN:
          if (level != nullptr && level->hot >= 0) {
            Activate(level, level->hot, true);
          } else if (bar_window_ != nullptr) {
            SetBarHot(bar_hot_, true, true);
          }
          return;
        case VK_ESCAPE:
          // Esc goes back one stage at a time: out of a sub-menu, then from an open bar pop-up to
          // the bare highlight, then out of the menu.
          if (levels_.size() > 1) {
            CloseFrom(levels_.size() - 1);
          } else if (bar_window_ != nullptr && !levels_.empty()) {
            SetBarHot(bar_hot_, false, false);
          } else {
            done_ = true;
          }
          return;
        case VK_MENU:
        case VK_F10:
          // Alt and F10 leave the bar but have no effect on a stand-alone pop-up.
          if (bar_window_ != nullptr) done_ = true;
          return;
        default:
          // Produces the WM_CHAR or WM_SYSCHAR that comes back through Run and is matched against
          // the mnemonics below.
          TranslateMessage(&msg);
          return;
      }
    }
    if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
      // MenuMnemonic returns lower case, so the typed character is lowered to match with or
      // without Shift.
      char key = static_cast<char>(std::tolower(static_cast<int>(msg.wParam & 0xFF)));
      if (level != nullptr) {
        for (size_t i = 0; i < level->items.size(); ++i) {
          // The first match wins. A grayed item gets the highlight, but Activate doesn't pick it.
          if (MenuMnemonic(level->items[i].text) == key && Selectable(level->items[i])) {
            SetHot(level, static_cast<int>(i));
            Activate(level, static_cast<int>(i), true);
            return;
          }
        }
      } else if (bar_window_ != nullptr) {
        std::vector<MenuItem> items;
        BarRects(&items);
        for (size_t i = 0; i < items.size(); ++i) {
          if (MenuMnemonic(items[i].text) == key) {
            SetBarHot(static_cast<int>(i), true, true);
            return;
          }
        }
      }
    }
  }

  void OnMouse(const MSG& msg) {
    POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    // Non-client mouse messages already carry screen coordinates; only client ones need
    // converting.
    if (msg.message < WM_NCMOUSEMOVE || msg.message > WM_NCRBUTTONDBLCLK) {
      ClientToScreen(msg.hwnd, &screen);
    }
    bool down = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
                msg.message == WM_NCLBUTTONDOWN || msg.message == WM_NCRBUTTONDOWN ||
                msg.message == WM_LBUTTONDBLCLK || msg.message == WM_NCLBUTTONDBLCLK;
    bool up = msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONUP ||
              msg.message == WM_NCLBUTTONUP || msg.message == WM_NCRBUTTONUP;
    // Innermost pop-up first.
    for (size_t depth = levels_.size(); depth-- > 0;) {
      PopupLevel* level = levels_[depth].get();
      RECT window;
      if (!GetWindowRect(level->window, &window) || !Inside(window, screen)) continue;
      POINT client{screen.x - window.left, screen.y - window.top};
      int index = -1;
      for (size_t i = 0; i < level->rects.size(); ++i) {
        if (Inside(level->rects[i], client)) index = static_cast<int>(i);
      }
      // On the border or a separator the event is swallowed and the highlight stays where it was.
      if (index >= 0 && Selectable(level->items[static_cast<size_t>(index)])) {
        SetHot(level, index);
        const MenuItem& item = level->items[static_cast<size_t>(index)];
        // Sub-menus open as soon as the pointer is over their item, without a click.
        if (item.submenu != nullptr) {
          OpenSub(level, index, false);
        } else {
          CloseFrom(depth + 1);
          // Picking happens on release, so pressing on the bar, dragging to an item and letting go
          // works as well as two clicks.
          if (up) Activate(level, index, false);
        }
      }
      return;
    }
    std::vector<MenuItem> items;
    std::vector<RECT> rects = BarRects(&items);
    for (size_t i = 0; i < rects.size(); ++i) {
      if (!Inside(rects[i], screen)) continue;
      int index = static_cast<int>(i);
      if (down) {
        // Pressing on the bar item whose pop-up is already open closes the menu.
        if (index == bar_hot_ && bar_open_) {
          done_ = true;
        } else {
          SetBarHot(index, true, false);
        }
      } else if (!up && index != bar_hot_ && bar_open_) {
        SetBarHot(index, true, false);
      }
      return;
    }
    // Only a press outside dismisses the menu, so the release of the click that opened it does no
    // harm. The press is not passed on to the window beneath.
    if (down) done_ = true;
  }

  HWND owner_;
  UINT flags_;
  HWND bar_window_ = nullptr;
  HMENU bar_menu_ = nullptr;
  int bar_hot_ = -1;
  bool bar_open_ = false;
  // Root pop-up first, innermost last. Owns the levels to which the pop-up windows point through
  // GWL_USERDATA.
  std::vector<std::unique_ptr<PopupLevel>> levels_;
  UINT picked_ = 0;
  bool done_ = false;
};

// ---------------------------------------------------------------------------
// The menu bar's hooks into the window core.

thread_local bool tls_alt_alone = false;

void TrackBar(HWND window, int hot, bool open) {
  HMENU menu = GetWindowMenuHandle(window);
  // A bar can't be opened while this thread is already tracking a menu.
  if (menu == nullptr || tls_tracker != nullptr) return;
  if (GetMenuItemCount(menu) <= 0) return;
  MenuTracker tracker(window, 0);
  tracker.StartBar(window, menu, hot, open);
  UINT command = tracker.Run();
  // The owner's handlers may have destroyed the window during the loop. The command is posted
  // rather than sent, so it is handled after this call has unwound.
  if (command != 0 && IsWindow(window)) {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
  }
}

LRESULT MenuBarMessageHook(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool* handled) {
  // The menu belongs to the root window, so Alt, F10 and mnemonics also work while a child control
  // has the focus.
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (top == nullptr) top = hwnd;
  HMENU menu = GetWindowMenuHandle(top);
  if (menu == nullptr) {
    if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) tls_alt_alone = false;
    return 0;
  }
  switch (msg) {
    case WM_NCLBUTTONDOWN:
      if (wparam == static_cast<WPARAM>(HTMENU) && hwnd == top) {
        POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        // Tries the items in order until one contains the point or the index runs out. A click on
        // an empty part of the bar is reported as handled too, but opens nothing.
        for (int i = 0;; ++i) {
          RECT rect;
          if (!GetMenuBarItemRect(top, i, &rect)) break;
          if (Inside(rect, screen)) {
            *handled = true;
            TrackBar(top, i, true);
            return 0;
          }
        }
        *handled = true;
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wparam == static_cast<WPARAM>(VK_MENU)) {
        // Auto-repeat of a held Alt must not set the flag again after another key has cleared it.
        if (!(lparam & (KF_REPEAT << 16))) tls_alt_alone = true;
        return 0;
      }
      tls_alt_alone = false;
      // GetKeyState is negative while the key is down, so Shift+F10 is not taken here.
      if (wparam == static_cast<WPARAM>(VK_F10) && GetKeyState(VK_SHIFT) >= 0) {
        *handled = true;
        TrackBar(top, 0, false);
      }
      return 0;
    case WM_SYSKEYUP:
      // The bar is activated on the release of Alt, and only if no other key came in between:
      // Alt+X clears the flag, so letting go of Alt afterwards does nothing.
      if (wparam == static_cast<WPARAM>(VK_MENU) && tls_alt_alone) {
        tls_alt_alone = false;
        *handled = true;
        TrackBar(top, 0, false);
      }
      return 0;
    case WM_KEYDOWN:
      tls_alt_alone = false;
      return 0;
    case WM_SYSCHAR: {
      tls_alt_alone = false;
      char key = static_cast<char>(std::tolower(static_cast<int>(wparam & 0xFF)));
      std::vector<MenuItem> items;
      if (!SnapshotMenu(menu, &items)) return 0;
      for (size_t i = 0; i < items.size(); ++i) {
        // Without a matching mnemonic `handled` stays untouched and the character is left to the
        // default processing.
        if (MenuMnemonic(items[i].text) == key) {
          *handled = true;
          TrackBar(top, static_cast<int>(i), true);
          return 0;
        }
      }
      return 0;
    }
    default:
      return 0;
  }
}

void DestroyWindowMenu(HMENU menu) { DestroyMenu(menu); }

}  // namespace

void InstallMenuBar() {
  MenuBarHooks hooks;
  hooks.height = BarHeight;
  hooks.paint = PaintBar;
  hooks.load_menu = LoadMenuA;
  hooks.destroy_menu = DestroyWindowMenu;
  SetMenuBarHooks(hooks);
  AddDefaultMessageHook(MenuBarMessageHook);
}

// Gives the item's rectangle in the pop-up's client coordinates. `popup` must be a window created
// by MenuTracker::Open, as its user data is taken as a level without a check.
bool GetPopupItemRect(HWND popup, int index, RECT* client) {
  PopupLevel* level = MenuTracker::LevelOf(popup);
  if (level == nullptr || index < 0 || static_cast<size_t>(index) >= level->rects.size()) {
    return false;
  }
  *client = level->rects[static_cast<size_t>(index)];
  return true;
}

}  // namespace detail

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
  if (!IsMenu(menu) || owner == nullptr || !IsWindow(owner)) return FALSE;
  // A second menu on the same thread is refused unless the caller asks for nesting with
  // TPM_RECURSE.
  if (detail::tls_tracker != nullptr && !(flags & TPM_RECURSE)) return FALSE;
  detail::MenuTracker tracker(owner, flags);
  if (!tracker.OpenRoot(menu, x, y, params != nullptr ? &params->rcExclude : nullptr)) {
    return FALSE;
  }
  UINT command = tracker.Run();
  // The caller gets the command as the result, and nothing is posted.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
  if (command != 0 && IsWindow(owner)) {
    PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
  }
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int /*reserved*/, HWND owner,
                    const RECT* /*reserved_rect*/) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu() {
  // Looks only at the calling thread's tracker, so a menu run by another thread can't be closed
  // from here.
  if (detail::tls_tracker == nullptr) return FALSE;
  detail::tls_tracker->Cancel();
  return TRUE;
}

HMENU GetMenu(HWND window) { return detail::GetWindowMenuHandle(window); }

BOOL SetMenu(HWND window, HMENU menu) {
  if (!IsWindow(window)) return FALSE;
  if (menu != nullptr && !IsMenu(menu)) return FALSE;
  // A child window can't have a menu bar; in Win32 its menu slot holds the control id instead.
  if (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) return FALSE;
  detail::SetWindowMenuHandle(window, menu);
  // A bar that appears, goes or wraps differently changes the client area, so the layout has to
  // run after the new menu is stored.
  detail::RecalcNonClient(window);
  return TRUE;
}

BOOL DrawMenuBar(HWND window) {
  if (!IsWindow(window)) return FALSE;
  // Changed items may alter the number of rows, so the height is worked out again before the bar
  // is repainted.
  detail::RecalcNonClient(window);
  detail::InvalidateNonClient(window);
  return TRUE;
}

}  // namespace platform::ui
