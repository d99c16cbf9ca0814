// The list-view control: rows (an item and its sub-items' texts) with
// images, states and item data, and columns, shown in the view of the style's
// LVS_TYPEMASK bits. The layout of every view is computed from the rows as
// they are (the icon views are always arranged, as with LVS_AUTOARRANGE),
// so a style change switches the view at the next paint. The report view's
// header is drawn and clicked by the list itself.
//
// Rows carry a number of their own so that the selection mark and the
// anchor of Shift selections follow their row through inserts, deletes and
// sorts.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Gdi.h"
#include "platform/ui/controls/CommonControls.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui::detail {

namespace {

constexpr int kHeaderPad = 6;  // text inset of a header button and a report cell
constexpr int kIconLabelWidth = 72;
constexpr int kListMaxLabel = 220;
// Measured to both sides, so a divider is caught in a band of nine pixels around the edge.
constexpr int kDividerSlop = 4;  // how near a column's right edge a press resizes it

// One item. `id` is taken from ListState::next_id and stays with the row when its index changes.
// `texts` may be shorter than the number of columns; TextOf answers an empty text for what is not
// there. While text_callback is set, texts[0] is empty and the parent supplies the label whenever
// it is needed.
struct Row {
  unsigned id = 0;
  std::vector<std::string> texts;  // by sub-item
  bool text_callback = false;
  int image = 0;
  UINT state = 0;
  LPARAM param = 0;
  int indent = 0;
};

// A column shows the row text numbered `sub_item`, which need not equal the column's own index
// once columns have been inserted or deleted.
struct Column {
  std::string text;
  int fmt = LVCFMT_LEFT;
  int width = 0;
  int sub_item = 0;
};

// The state of one list window. `order` must hold each index of `columns` exactly once: layout,
// painting and hit testing index `columns` through it without a check, so whoever inserts or
// deletes a column renumbers `order` in the same step. Code that moves x_origin or y_origin calls
// Refresh afterwards, which fits them to the content.
struct ListState {
  std::vector<Row> rows;
  unsigned next_id = 1;
  std::vector<Column> columns;  // by column index
  std::vector<int> order;       // column indexes, left to right
  HIMAGELIST normal = nullptr;
  HIMAGELIST small = nullptr;
  HIMAGELIST state_images = nullptr;
  HFONT font = nullptr;
  DWORD ex_style = 0;
  COLORREF bk = CLR_DEFAULT;
  COLORREF text_color = CLR_DEFAULT;
  COLORREF text_bk = CLR_DEFAULT;
  unsigned mark_id = 0;  // the selection mark (and anchor)
  int x_origin = 0;      // pixels scrolled
  int y_origin = 0;
  bool focus = false;
  // Set while UpdateScrollBars runs. Showing or hiding a bar resizes the client area, and the
  // WM_SIZE that follows leads back through Refresh; the flag ends that nested call.
  bool updating_bars = false;
  // A press that began on the rows and is not released yet. The button-up handlers send their
  // click notification only if it is set, so a release whose press went elsewhere is ignored.
  bool left_pending = false;
  bool right_pending = false;
  int pressed_column = -1;  // header button held
  int sizing_column = -1;   // divider dragged
  // Position and width at the moment the divider was pressed. Each mouse move works out the width
  // from these, not from the previous move.
  int sizing_start_x = 0;
  int sizing_start_width = 0;
  int line_height = 16;
};

DWORD View(HWND hwnd) { return WindowStyle(hwnd) & LVS_TYPEMASK; }
bool SingleSel(HWND hwnd) { return (WindowStyle(hwnd) & LVS_SINGLESEL) != 0; }

bool Valid(const ListState& s, int row) {
  return row >= 0 && row < static_cast<int>(s.rows.size());
}

// Finds a row again after something may have moved it. Numbering starts at 1, so 0 can stand for
// no row. The search is linear.
int RowById(const ListState& s, unsigned id) {
  if (id == 0) return -1;
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rows[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

int Mark(const ListState& s) { return RowById(s, s.mark_id); }
// An invalid row clears the mark, so a caller may pass the -1 of a failed RowById.
void SetMark(ListState& s, int row) { s.mark_id = Valid(s, row) ? s.rows[row].id : 0; }

// ---------------------------------------------------------------------------
// Notifications to the parent.

LRESULT Notify(HWND hwnd, UINT code, NMHDR* hdr) {
  // `hdr` is the first member of the larger notification structures, so the pointer sent here
  // gives the parent the whole structure. The message is sent, not posted, so the structure may
  // live on the caller's stack and the parent's answers can be read from it on return.
  hdr->hwndFrom = hwnd;
  hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  hdr->code = code;
  HWND parent = GetParent(hwnd);
  // Without a parent the answer is 0, which SetState reads as consent and DeleteAll as a wish to
  // hear about each row.
  if (parent == nullptr) return 0;
  return SendMessageA(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

// A row of -1 is allowed for notifications that concern no single row, such as a column click;
// lParam is then not filled in from a row.
LRESULT NotifyRow(HWND hwnd, UINT code, ListState& s, int row, int sub_item = 0) {
  NMLISTVIEW nm;
  nm.iItem = row;
  nm.iSubItem = sub_item;
  if (Valid(s, row)) nm.lParam = s.rows[row].param;
  return Notify(hwnd, code, &nm.hdr);
}

// May call the parent, so the rows can change during this call, and a reference to a row taken
// before it should not be relied on afterwards. The text is returned by value for the same reason.
// A callback label is not stored: it is asked for at each measuring and each painting.
std::string TextOf(HWND hwnd, ListState& s, int row, int sub_item) {
  Row& r = s.rows[row];
  if (sub_item == 0 && r.text_callback) {
    char buffer[260] = {};
    NMLVDISPINFOA info;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.lParam = r.param;
    info.item.pszText = buffer;
    info.item.cchTextMax = static_cast<int>(sizeof(buffer));
    Notify(hwnd, LVN_GETDISPINFOA, &info.hdr);
    if (info.item.pszText == nullptr || info.item.pszText == LPSTR_TEXTCALLBACKA) return "";
    // The parent may fill the buffer or point pszText at a string of its own, so the result is
    // read through pszText. The length is limited to the 260 bytes it was told about, in case
    // there is no terminator.
    return std::string(info.item.pszText, strnlen(info.item.pszText, sizeof(buffer)));
  }
  if (sub_item < 0 || sub_item >= static_cast<int>(r.texts.size())) return "";
  return r.texts[sub_item];
}

// As with callback texts, the parent's answer is used once and not kept in the row, so the parent
// can change an image by having the list repainted.
int ImageOf(HWND hwnd, ListState& s, int row) {
  Row& r = s.rows[row];
  if (r.image != I_IMAGECALLBACK) return r.image;
  NMLVDISPINFOA info;
  info.item.mask = LVIF_IMAGE;
  info.item.iItem = row;
  info.item.lParam = r.param;
  Notify(hwnd, LVN_GETDISPINFOA, &info.hdr);
  return info.item.iImage;
}

// Changes the state bits of `mask` of one row, with LVN_ITEMCHANGING (which
// the parent may refuse) and LVN_ITEMCHANGED. One row at most is focused;
// with LVS_SINGLESEL one at most is selected.
bool SetState(HWND hwnd, ListState& s, int row, UINT state, UINT mask) {
  if (!Valid(s, row)) return false;
  UINT old = s.rows[row].state;
  UINT next = (old & ~mask) | (state & mask);
  // Nothing changes, so nothing is sent. This counts as success, and it lets SelectRange call in
  // for each row while only the rows that differ are notified.
  if (next == old) return true;
  // The row is remembered by number because the handler of LVN_ITEMCHANGING may insert, delete or
  // sort rows. It is looked up again below, and the change is dropped if the row has gone.
  unsigned id = s.rows[row].id;
  NMLISTVIEW nm;
  nm.iItem = row;
  nm.uOldState = old;
  nm.uNewState = next;
  nm.uChanged = LVIF_STATE;
  nm.lParam = s.rows[row].param;
  if (Notify(hwnd, LVN_ITEMCHANGING, &nm.hdr) != 0) return false;
  row = RowById(s, id);
  if (row < 0) return false;
  // Compared with the state the row has now, not with `old`, since the parent's handler may have
  // changed it in the meantime.
  bool gains_focus = (next & LVIS_FOCUSED) && !(s.rows[row].state & LVIS_FOCUSED);
  bool gains_selection = (next & LVIS_SELECTED) && !(s.rows[row].state & LVIS_SELECTED);
  s.rows[row].state = next;
  InvalidateRect(hwnd, nullptr, TRUE);
  Notify(hwnd, LVN_ITEMCHANGED, &nm.hdr);
  // The new row has its state before the others lose theirs. The size is read again at each step
  // because each nested change notifies the parent, which may alter the rows.
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rows[i].id == id) continue;
    if (gains_focus && (s.rows[i].state & LVIS_FOCUSED)) {
      // The nested call only asks for a bit to be cleared, so it does not start another round of
      // clearing by itself. It goes through the same notifications, and the parent may refuse it
      // too.
      SetState(hwnd, s, static_cast<int>(i), 0, LVIS_FOCUSED);
    }
    if (gains_selection && SingleSel(hwnd) && (s.rows[i].state & LVIS_SELECTED)) {
      SetState(hwnd, s, static_cast<int>(i), 0, LVIS_SELECTED);
    }
  }
  return true;
}

int Focused(const ListState& s) {
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rows[i].state & LVIS_FOCUSED) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Geometry of the views, in client coordinates.

RECT Client(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return rc;
}

SIZE IconSize(HIMAGELIST list) {
  int cx = 0, cy = 0;
  // A missing image list has size 0 by 0, so the layout needs no separate case for a list without
  // images.
  if (list == nullptr || !ImageList_GetIconSize(list, &cx, &cy)) return SIZE{0, 0};
  return SIZE{cx, cy};
}

// Runs `f` with a DC that has the list's font selected, since text measured in another font would
// not match what is painted. The old font goes back before the DC is released. The result is
// stored in a variable, so `f` must return a value.
template <class F>
auto WithDC(HWND hwnd, ListState& s, F f) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  auto result = f(dc);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return result;
}

// The line height is kept in the state because nearly all the geometry depends on it. It has to be
// measured again whenever the font changes, before the next Refresh.
void Measure(HWND hwnd, ListState& s) {
  s.line_height = WithDC(hwnd, s, [](HDC dc) { return LineHeight(dc); });
}

// Zero outside the report view and for a report without a header, so callers can test `y <
// HeaderHeight` in any view. With a line height of 16 the header is 23 pixels high.
int HeaderHeight(HWND hwnd, const ListState& s) {
  if (View(hwnd) != LVS_REPORT || (WindowStyle(hwnd) & LVS_NOCOLUMNHEADER)) return 0;
  return s.line_height + 7;
}

// The tallest of text, small image and state image decides. A line height of 16 with 16-pixel
// images gives max(19, 17) = 19; 32-pixel images would give 33.
int RowHeight(const ListState& s) {
  int h = std::max(s.line_height + 3, static_cast<int>(IconSize(s.small).cy) + 1);
  return std::max(h, static_cast<int>(IconSize(s.state_images).cy) + 1);
}

int SmallImageWidth(const ListState& s) {
  return static_cast<int>(IconSize(s.small).cx + IconSize(s.state_images).cx);
}

// Reads the label of each row, asking the parent for callback texts, so the cost grows with the
// length of the list. CellSize needs it in the small-icon and list views.
int WidestLabel(HWND hwnd, ListState& s) {
  return WithDC(hwnd, s, [&](HDC dc) {
    int w = 0;
    for (size_t i = 0; i < s.rows.size(); ++i) {
      std::string t = TextOf(hwnd, s, static_cast<int>(i), 0);
      w = std::max(w, TextWidth(dc, t.c_str(), t.size()));
    }
    return w;
  });
}

// The cell every item of an icon, small-icon or list view gets.
SIZE CellSize(HWND hwnd, ListState& s) {
  switch (View(hwnd)) {
    case LVS_ICON: {
      SIZE icon = IconSize(s.normal);
      int cx = std::max(static_cast<int>(GetSystemMetrics(SM_CXICONSPACING)),
                        static_cast<int>(icon.cx) + 16);
      // Room for the icon, the gaps around it and two lines of label: a 32-pixel icon and a line
      // height of 16 give 32 + 8 + 32 + 6 = 78.
      int cy = static_cast<int>(icon.cy) + 8 + 2 * s.line_height + 6;
      return SIZE{cx, cy};
    }
    case LVS_SMALLICON:
    case LVS_LIST: {
      // One very long label must not widen all the cells, so the label part stops at
      // kListMaxLabel. With 16-pixel images and a widest label of 100 the cell is 16 + 100 + 12 +
      // 4 = 132 wide.
      int label = std::min(WidestLabel(hwnd, s), kListMaxLabel);
      return SIZE{SmallImageWidth(s) + label + 2 * kHeaderPad + 4, RowHeight(s)};
    }
    default:
      // The report has no cell width, as its columns decide; callers that divide by the width
      // guard against this 0.
      return SIZE{0, RowHeight(s)};
  }
}

// At least 1 even when the window is narrower than a cell, because the result is used as a
// divisor.
int ItemsAcross(HWND hwnd, ListState& s) {
  RECT rc = Client(hwnd);
  SIZE cell = CellSize(hwnd, s);
  return std::max(1, static_cast<int>(rc.right - rc.left) / std::max(1, static_cast<int>(cell.cx)));
}

int RowsDown(HWND hwnd, ListState& s) {
  RECT rc = Client(hwnd);
  return std::max(1, static_cast<int>(rc.bottom - rc.top) / std::max(1, RowHeight(s)));
}

int ReportWidth(const ListState& s) {
  int w = 0;
  for (const Column& c : s.columns) w += c.width;
  return w;
}

// The left edge of column `index` in the report (scroll not applied).
int ColumnLeft(const ListState& s, int index) {
  // Adds up the widths of the columns displayed before this one. With widths 50, 60 and 70 and the
  // order 2, 0, 1, column 1 starts at 70 + 50 = 120.
  int x = 0;
  for (int c : s.order) {
    if (c == index) return x;
    x += s.columns[c].width;
  }
  return x;
}

// An item's whole cell, its icon and its label.
struct ItemBoxes {
  // A part that does not exist in a view keeps its empty rectangle, which Inside never matches and
  // Union ignores.
  RECT bounds{0, 0, 0, 0};
  RECT icon{0, 0, 0, 0};
  RECT state_icon{0, 0, 0, 0};
  RECT label{0, 0, 0, 0};
};

RECT MakeRect(int x, int y, int w, int h) { return RECT{x, y, x + w, y + h}; }

// The single source of an item's geometry: painting, hit testing, scrolling to a row and the
// LVM_GETITEMRECT answer all go through it, so a change here keeps them in step. The origins are
// already subtracted, so the results are client coordinates. `dc` must have the list's font
// selected, as WithDC and Paint arrange.
ItemBoxes Boxes(HWND hwnd, ListState& s, int row, HDC dc) {
  ItemBoxes b;
  DWORD view = View(hwnd);
  if (view == LVS_ICON) {
    SIZE cell = CellSize(hwnd, s);
    int across = ItemsAcross(hwnd, s);
    // Items fill a line from left to right and then go down: with 4 across, row 5 stands in the
    // second cell of the second line.
    int x = (row % across) * static_cast<int>(cell.cx) - s.x_origin;
    int y = (row / across) * static_cast<int>(cell.cy) - s.y_origin;
    b.bounds = MakeRect(x, y, cell.cx, cell.cy);
    SIZE icon = IconSize(s.normal);
    b.icon = MakeRect(x + (cell.cx - icon.cx) / 2, y + 2, icon.cx, icon.cy);
    std::string t = TextOf(hwnd, s, row, 0);
    RECT calc = MakeRect(0, 0, cell.cx - 4, 0);
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &calc,
              DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    int w = std::min(static_cast<int>(calc.right - calc.left) + 4, static_cast<int>(cell.cx));
    // The wrapped text may need more lines, but the label is limited to the two that CellSize
    // reserved, so it does not run into the item below.
    int h = std::min(static_cast<int>(calc.bottom - calc.top), 2 * s.line_height) + 2;
    b.label = MakeRect(x + (cell.cx - w) / 2, b.icon.bottom + 4, w, h);
    return b;
  }
  int h = RowHeight(s);
  int x = 0, y = 0, first_width = 0;
  if (view == LVS_REPORT) {
    x = -s.x_origin;
    y = HeaderHeight(hwnd, s) + row * h - s.y_origin;
    int total = ReportWidth(s);
    b.bounds = MakeRect(x, y, total, h);
    // The label belongs to column 0 wherever that column is displayed, so x moves to its left edge
    // while the bounds still cover all the columns.
    first_width = s.columns.empty() ? total : s.columns[0].width;
    x += s.columns.empty() ? 0 : ColumnLeft(s, 0);
  } else {
    SIZE cell = CellSize(hwnd, s);
    if (view == LVS_LIST) {
      int down = RowsDown(hwnd, s);
      // The list view fills a column from top to bottom before starting the next: with 5 rows
      // down, row 7 is the third item of the second column.
      x = (row / down) * static_cast<int>(cell.cx) - s.x_origin;
      y = (row % down) * h - s.y_origin;
    } else {
      int across = ItemsAcross(hwnd, s);
      x = (row % across) * static_cast<int>(cell.cx) - s.x_origin;
      y = (row / across) * h - s.y_origin;
    }
    b.bounds = MakeRect(x, y, cell.cx, h);
    first_width = cell.cx;
  }
  // From here the parts are set side by side: indent (report only), state image, small image,
  // label. `cx` moves on past each part, and absent images have no width.
  int cx = x + 2 +
           (view == LVS_REPORT ? s.rows[row].indent * static_cast<int>(IconSize(s.small).cx) : 0);
  SIZE st = IconSize(s.state_images);
  if (st.cx > 0) {
    b.state_icon = MakeRect(cx, y + (h - st.cy) / 2, st.cx, st.cy);
    cx += st.cx;
  }
  SIZE icon = IconSize(s.small);
  b.icon = MakeRect(cx, y + (h - icon.cy) / 2, icon.cx, icon.cy);
  cx += icon.cx;
  std::string t = TextOf(hwnd, s, row, 0);
  int text_w = TextWidth(dc, t.c_str(), t.size()) + 2 * kHeaderPad;
  int right = x + first_width;
  if (view == LVS_REPORT) {
    // When the column is narrower than its images, `right` lies left of `cx`; the max then gives
    // an empty label instead of one with its edges swapped.
    b.label = RECT{cx, y, std::max(cx, std::min(cx + text_w, right)), y + h};
  } else {
    b.label = RECT{cx, y, std::min(cx + text_w, right), y + h};
  }
  return b;
}

ItemBoxes BoxesOf(HWND hwnd, ListState& s, int row) {
  return WithDC(hwnd, s, [&](HDC dc) { return Boxes(hwnd, s, row, dc); });
}

RECT Union(const RECT& a, const RECT& b) {
  // An empty rectangle is left out. Otherwise a missing state icon at 0, 0 would stretch the
  // result to the client's corner.
  if (a.right <= a.left) return b;
  if (b.right <= b.left) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool Inside(const RECT& r, POINT p) {
  // The right and bottom edges are outside, so a point on the border of two neighbouring cells
  // belongs to one of them only.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The content's size, for the scroll bars.
SIZE ContentSize(HWND hwnd, ListState& s) {
  int n = static_cast<int>(s.rows.size());
  SIZE cell = CellSize(hwnd, s);
  // Only the report can scroll both ways. The list view grows sideways and reports height 0, the
  // icon views grow down and report width 0. The number of lines is rounded up: 10 rows at 4 to a
  // line need 3.
  switch (View(hwnd)) {
    case LVS_REPORT:
      return SIZE{ReportWidth(s), n * RowHeight(s)};
    case LVS_LIST: {
      int down = RowsDown(hwnd, s);
      return SIZE{((n + down - 1) / down) * cell.cx, 0};
    }
    default: {
      int across = ItemsAcross(hwnd, s);
      return SIZE{0, ((n + across - 1) / across) * cell.cy};
    }
  }
}

SIZE PageSize(HWND hwnd, ListState& s) {
  RECT rc = Client(hwnd);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top - HeaderHeight(hwnd, s)};
}

// Clamps the origins to the content and then hands the ranges to the bars, so the position a bar
// shows and the one used for layout are the same.
void UpdateScrollBars(HWND hwnd, ListState& s) {
  if (s.updating_bars || (WindowStyle(hwnd) & LVS_NOSCROLL)) return;
  s.updating_bars = true;
  // Setting a bar can show or hide it, which changes the client size that the content and page
  // were computed from. The second pass works with the new size.
  for (int pass = 0; pass < 2; ++pass) {
    SIZE content = ContentSize(hwnd, s);
    SIZE page = PageSize(hwnd, s);
    s.x_origin = std::clamp(s.x_origin, 0, std::max(0, static_cast<int>(content.cx - page.cx)));
    s.y_origin = std::clamp(s.y_origin, 0, std::max(0, static_cast<int>(content.cy - page.cy)));
    SCROLLINFO v;
    v.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The scroll range is inclusive and a bar stops at nMax - nPage + 1. Content of 500 and a page
    // of 200 give 499 - 200 + 1 = 300, the same limit as the clamp above.
    v.nMax = std::max(0, static_cast<int>(content.cy) - 1);
    v.nPage = static_cast<UINT>(std::max(0, static_cast<int>(page.cy)));
    v.nPos = s.y_origin;
    SetScrollInfo(hwnd, SB_VERT, &v, TRUE);
    SCROLLINFO h;
    h.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    h.nMax = std::max(0, static_cast<int>(content.cx) - 1);
    h.nPage = static_cast<UINT>(std::max(0, static_cast<int>(page.cx)));
    h.nPos = s.x_origin;
    SetScrollInfo(hwnd, SB_HORZ, &h, TRUE);
  }
  s.updating_bars = false;
}

// To be called after any change to rows, columns, sizes or origins: the bars are brought up to
// date first, so the next paint uses the clamped origins.
void Refresh(HWND hwnd, ListState& s) {
  UpdateScrollBars(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Scrolls so that the row is shown (whole, unless `partial_ok` and part of
// it already is).
void EnsureVisible(HWND hwnd, ListState& s, int row, bool partial_ok) {
  if (!Valid(s, row)) return;
  RECT b = BoxesOf(hwnd, s, row).bounds;
  RECT rc = Client(hwnd);
  rc.top += HeaderHeight(hwnd, s);
  bool vertical_part = b.bottom > rc.top && b.top < rc.bottom;
  bool horizontal_part = b.right > rc.left && b.left < rc.right;
  if (partial_ok && vertical_part && horizontal_part) return;
  if (View(hwnd) != LVS_LIST) {
    // Moves no further than needed. For a row higher than the page the smaller distance wins: a
    // top of 20 and a bottom of 170 in a page of 100 scroll by min(70, 20) = 20, so its top stays
    // in sight.
    if (b.top < rc.top)
      s.y_origin -= rc.top - b.top;
    else if (b.bottom > rc.bottom)
      s.y_origin += std::min(b.bottom - rc.bottom, b.top - rc.top);
  }
  // The list view is the one view that scrolls sideways to reach a row. In the report a row spans
  // all the columns, so its horizontal position is left alone.
  if (View(hwnd) == LVS_LIST) {
    if (b.left < rc.left)
      s.x_origin -= rc.left - b.left;
    else if (b.right > rc.right)
      s.x_origin += std::min(b.right - rc.right, b.left - rc.left);
  }
  Refresh(hwnd, s);
}

// The rows that may meet `area`: worked out for the report and the list,
// where rows stand in a fixed pitch, so that painting and hit testing a long
// list look at the rows on the screen only; every row in the icon views.
std::pair<int, int> CandidateRows(HWND hwnd, ListState& s, const RECT& area) {
  int n = static_cast<int>(s.rows.size());
  DWORD view = View(hwnd);
  // With rows of 20, a header of 24, y_origin 50 and an area from 24 to 224, the content from 50
  // to 250 is wanted, so the rows are 50/20 = 2 up to but not including 250/20 + 1 = 13. This may
  // include a row that only touches the edge; callers test the exact boxes.
  if (view == LVS_REPORT) {
    int h = std::max(1, RowHeight(s));
    int top = static_cast<int>(area.top) - HeaderHeight(hwnd, s) + s.y_origin;
    int bottom = static_cast<int>(area.bottom) - HeaderHeight(hwnd, s) + s.y_origin;
    return {std::clamp(top / h, 0, n), std::clamp(bottom / h + 1, 0, n)};
  }
  if (view == LVS_LIST) {
    int w = std::max(1, static_cast<int>(CellSize(hwnd, s).cx));
    int down = RowsDown(hwnd, s);
    // Works in whole columns: the columns the area touches are turned into rows by multiplying by
    // the number of rows in each.
    int left = std::max(0, (static_cast<int>(area.left) + s.x_origin) / w);
    int right = std::max(0, (static_cast<int>(area.right) + s.x_origin) / w + 1);
    return {std::clamp(left * down, 0, n), std::clamp(right * down, 0, n)};
  }
  return {0, n};
}

// The row under a point, and where on it.
int HitTest(HWND hwnd, ListState& s, POINT pt, UINT* flags, int* sub_item) {
  RECT rc = Client(hwnd);
  UINT f = 0;
  if (pt.y < rc.top) f |= LVHT_ABOVE;
  if (pt.y >= rc.bottom) f |= LVHT_BELOW;
  if (pt.x < rc.left) f |= LVHT_TOLEFT;
  if (pt.x >= rc.right) f |= LVHT_TORIGHT;
  int hit = -1;
  int sub = 0;
  // A point outside the client area or on the header cannot be on a row, so the rows are searched
  // only for the rest.
  if (f == 0 && pt.y >= HeaderHeight(hwnd, s)) {
    f = LVHT_NOWHERE;
    // With full-row selection the whole width of a report row counts as its label; otherwise the
    // blank part beside the label is nowhere.
    bool full_row = View(hwnd) == LVS_REPORT && (s.ex_style & LVS_EX_FULLROWSELECT);
    std::pair<int, int> range = CandidateRows(hwnd, s, RECT{pt.x, pt.y, pt.x + 1, pt.y + 1});
    WithDC(hwnd, s, [&](HDC dc) {
      for (int i = range.first; i < range.second; ++i) {
        ItemBoxes b = Boxes(hwnd, s, i, dc);
        // The cheap outer test comes first; the state icon, the icon and the label are then tried
        // inside the cell.
        if (!Inside(b.bounds, pt)) continue;
        if (Inside(b.state_icon, pt)) {
          f = LVHT_ONITEMSTATEICON;
        } else if (Inside(b.icon, pt)) {
          f = LVHT_ONITEMICON;
        } else if (Inside(b.label, pt) || full_row) {
          f = LVHT_ONITEMLABEL;
        } else {
          continue;
        }
        hit = i;
        break;
      }
      // WithDC stores what its function returns, so this one has to return something; the results
      // travel through `f` and `hit`.
      return 0;
    });
    if (View(hwnd) == LVS_REPORT) {
      // Columns are laid out without the scroll offset, so the point is moved into content
      // coordinates first. The column is worked out whether or not a row was hit, but it is
      // reported only with a row.
      int x = pt.x + s.x_origin;
      int left = 0;
      for (int c : s.order) {
        if (x >= left && x < left + s.columns[c].width) sub = c;
        left += s.columns[c].width;
      }
    }
  }
  if (flags != nullptr) *flags = f;
  if (sub_item != nullptr) *sub_item = hit >= 0 ? sub : 0;
  return hit;
}

// The header column under a point (-1: none) and whether it is on the
// column's right divider.
int HeaderHit(HWND hwnd, ListState& s, POINT pt, bool* divider) {
  *divider = false;
  if (pt.y < 0 || pt.y >= HeaderHeight(hwnd, s)) return -1;
  int x = pt.x + s.x_origin;
  int left = 0;
  for (int c : s.order) {
    int right = left + s.columns[c].width;
    // Tested before the column itself, so the divider reaches into the column to its right: with
    // an edge at 100, x = 103 still resizes the left column.
    if (std::abs(x - right) <= kDividerSlop) {
      *divider = true;
      return c;
    }
    if (x >= left && x < right) return c;
    left = right;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Painting.

COLORREF Resolve(COLORREF c, int fallback) {
  // Both special values stand for a system colour here, looked up at each use so that a change of
  // the system colours takes effect at the next paint.
  return c == CLR_DEFAULT || c == CLR_NONE ? GetSysColor(fallback) : c;
}

// Draws the buttons in display order from the scrolled left edge, the same walk as in HeaderHit,
// so what is seen is what gets clicked. A held button is sunken and its text moves by one pixel.
void PaintHeader(HWND hwnd, ListState& s, HDC dc) {
  int h = HeaderHeight(hwnd, s);
  if (h == 0) return;
  RECT rc = Client(hwnd);
  int x = -s.x_origin;
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (int c : s.order) {
    const Column& col = s.columns[c];
    RECT r = MakeRect(x, 0, col.width, h);
    bool pressed = c == s.pressed_column;
    FillSolid(dc, r, GetSysColor(COLOR_BTNFACE));
    RECT edge = r;
    DrawEdge(dc, &edge, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | (pressed ? BF_FLAT : 0));
    RECT tr = RECT{r.left + kHeaderPad, r.top, r.right - kHeaderPad, r.bottom};
    if (pressed) {
      tr.left += 1;
      tr.top += 1;
      tr.right += 1;
      tr.bottom += 1;
    }
    UINT align = (col.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? DT_RIGHT
                 : (col.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                   : DT_LEFT;
    DrawTextA(dc, col.text.c_str(), static_cast<int>(col.text.size()), &tr,
              align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    x += col.width;
  }
  // The space right of the last column is drawn as an empty button, so the header runs the full
  // width of the list.
  if (x < rc.right) {
    RECT rest = RECT{x, 0, rc.right, h};
    FillSolid(dc, rest, GetSysColor(COLOR_BTNFACE));
    DrawEdge(dc, &rest, EDGE_RAISED, BF_RECT);
  }
}

void PaintItem(HWND hwnd, ListState& s, HDC dc, int row, const RECT& rc) {
  ItemBoxes b = Boxes(hwnd, s, row, dc);
  // Rows outside the painted area are left before any image is asked for, which spares the parent
  // a callback.
  if (b.bounds.bottom <= rc.top || b.bounds.top >= rc.bottom || b.bounds.right <= rc.left ||
      b.bounds.left >= rc.right) {
    return;
  }
  Row& r = s.rows[row];
  DWORD view = View(hwnd);
  // A drop target is drawn like a selected row. `show` decides whether a selection is visible at
  // all and `active` whether it has the highlight colour: without the focus, a list with
  // LVS_SHOWSELALWAYS shows it in the button colour.
  bool selected = (r.state & (LVIS_SELECTED | LVIS_DROPHILITED)) != 0;
  bool show = s.focus || (WindowStyle(hwnd) & LVS_SHOWSELALWAYS) || (r.state & LVIS_DROPHILITED);
  bool active = s.focus || (r.state & LVIS_DROPHILITED);
  bool full_row = view == LVS_REPORT && (s.ex_style & LVS_EX_FULLROWSELECT);
  COLORREF text =
      IsEnabled(hwnd) ? Resolve(s.text_color, COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
  // A full-row highlight begins at the icon, so the state image, often a check box, keeps the
  // plain background.
  RECT highlight =
      full_row ? RECT{b.icon.left, b.bounds.top, b.bounds.right, b.bounds.bottom} : b.label;
  if (selected && show) {
    FillSolid(dc, highlight, GetSysColor(active ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
  } else if (s.text_bk != CLR_DEFAULT && s.text_bk != CLR_NONE) {
    FillSolid(dc, b.label, s.text_bk);
  }
  HIMAGELIST images = view == LVS_ICON ? s.normal : s.small;
  int image = ImageOf(hwnd, s, row);
  if (images != nullptr && image >= 0) {
    // The selected look goes before the cut look, so a cut row that is selected in an active list
    // is drawn as selected.
    UINT how = (selected && show && active) ? ILD_SELECTED
               : (r.state & LVIS_CUT)       ? ILD_BLEND50
                                            : ILD_TRANSPARENT;
    ImageList_Draw(images, image, dc, b.icon.left, b.icon.top, how | ILD_TRANSPARENT);
  }
  // The state image number sits in bits 12 to 15 and counts from 1, with 0 for none: a state of
  // 0x2000 means number 2, which is image 1 of the list. Boxes gives it no place in the icon view,
  // so it is not drawn there.
  int state_image = static_cast<int>((r.state & LVIS_STATEIMAGEMASK) >> 12);
  if (s.state_images != nullptr && state_image > 0 && view != LVS_ICON) {
    ImageList_Draw(s.state_images, state_image - 1, dc, b.state_icon.left, b.state_icon.top,
                   ILD_TRANSPARENT);
  }
  COLORREF label_color = selected && show && active ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text;
  SetTextColor(dc, label_color);
  std::string t = TextOf(hwnd, s, row, 0);
  if (view == LVS_ICON) {
    RECT tr = b.label;
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &tr,
              DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
  } else {
    // Boxes made the label as wide as the text plus 12. Taking 6 off the left and 3 off the right
    // leaves 3 pixels to spare, so a text that fits is not cut to an ellipsis.
    RECT tr = RECT{b.label.left + kHeaderPad, b.label.top, b.label.right - kHeaderPad / 2,
                   b.label.bottom};
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &tr,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if (view == LVS_REPORT) {
    // With a full-row highlight the sub-items lie on the highlight colour as well and need its
    // text colour; otherwise they stand on the plain background.
    SetTextColor(dc, full_row ? label_color : text);
    for (int c : s.order) {
      const Column& col = s.columns[c];
      // The label has been drawn already, and a column bound to sub-item 0 would repeat it.
      if (c == 0 || col.sub_item == 0) continue;
      int left = ColumnLeft(s, c) - s.x_origin;
      RECT tr =
          RECT{left + kHeaderPad, b.bounds.top, left + col.width - kHeaderPad, b.bounds.bottom};
      std::string sub = TextOf(hwnd, s, row, col.sub_item);
      UINT align = (col.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? DT_RIGHT
                   : (col.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                     : DT_LEFT;
      DrawTextA(dc, sub.c_str(), static_cast<int>(sub.size()), &tr,
                align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
  }
  if (s.focus && (r.state & LVIS_FOCUSED)) DrawFocusRect(dc, &highlight);
}

void Paint(HWND hwnd, ListState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc = Client(hwnd);
  // The whole client area is filled here, which is why WM_ERASEBKGND answers 1 without drawing;
  // erasing there as well would flicker.
  FillSolid(dc, rc, Resolve(s.bk, COLOR_WINDOW));
  HGDIOBJ old_font = SelectObject(dc, ControlFont(s.font));
  SetBkMode(dc, TRANSPARENT);
  int header = HeaderHeight(hwnd, s);
  RECT body = rc;
  body.top += header;
  if (View(hwnd) == LVS_REPORT && (s.ex_style & LVS_EX_GRIDLINES)) {
    COLORREF grid = GetSysColor(COLOR_BTNFACE);
    int h = RowHeight(s);
    // Starts at the last pixel line of the first row in sight. With a header of 23, rows of 19 and
    // y_origin 5, row 0 covers 18 to 36 and the first line is 23 + 18 - 5 = 36.
    for (int y = header + h - 1 - s.y_origin % h; y < rc.bottom; y += h) {
      if (y >= header) DrawLine(dc, rc.left, y, rc.right, y, grid);
    }
    int x = -s.x_origin;
    for (int c : s.order) {
      x += s.columns[c].width;
      DrawLine(dc, x - 1, header, x - 1, rc.bottom, grid);
    }
  }
  // The clip keeps a row that is scrolled partly under the header from painting over it. It must
  // be lifted again before PaintHeader, whose area it excludes.
  int save = SaveDC(dc);
  IntersectClipRect(dc, body.left, body.top, body.right, body.bottom);
  auto [first, last] = CandidateRows(hwnd, s, body);
  for (int i = first; i < last; ++i) PaintItem(hwnd, s, dc, i, body);
  RestoreDC(dc, save);
  PaintHeader(hwnd, s, dc);
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

// ---------------------------------------------------------------------------
// Rows and columns by message.

int CompareNoCase(const std::string& a, const std::string& b) {
  // Bytes are made unsigned before tolower, which is undefined for negative values other than EOF.
  // If one text begins with the other, the shorter comes first.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void SetText(Row& r, int sub_item, LPCSTR text) {
  if (sub_item < 0) return;
  // The row gets slots up to the one asked for, so sub-items can be set in any order; those
  // between stay empty.
  if (static_cast<size_t>(sub_item) >= r.texts.size()) r.texts.resize(sub_item + 1);
  if (sub_item == 0) r.text_callback = text == LPSTR_TEXTCALLBACKA;
  // The callback marker is a special pointer value and must not be read as a string, so it is
  // compared and replaced by an empty text.
  r.texts[sub_item] = text == nullptr || text == LPSTR_TEXTCALLBACKA ? std::string() : text;
}

// Takes whole items only, not sub-items, and an index past the end means the end. Returns the
// index where the row was placed, which differs from the wanted one in a sorted list.
int Insert(HWND hwnd, ListState& s, const LVITEMA* item) {
  if (item == nullptr || item->iSubItem != 0 || item->iItem < 0) return -1;
  Row r;
  r.id = s.next_id++;
  r.texts.resize(1);
  if (item->mask & LVIF_TEXT) SetText(r, 0, item->pszText);
  if (item->mask & LVIF_IMAGE) r.image = item->iImage;
  if (item->mask & LVIF_PARAM) r.param = item->lParam;
  if (item->mask & LVIF_INDENT) r.indent = item->iIndent;
  // The state is not put into the row directly. It is applied through SetState once the row is in
  // and reported, so the parent gets the state notifications and the limits on focused and
  // selected rows hold.
  UINT state = (item->mask & LVIF_STATE) ? (item->state & item->stateMask) : 0;
  int at = std::min(item->iItem, static_cast<int>(s.rows.size()));
  DWORD style = WindowStyle(hwnd);
  if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
    bool down = (style & LVS_SORTDESCENDING) != 0;
    at = 0;
    while (at < static_cast<int>(s.rows.size())) {
      int c = CompareNoCase(s.rows[at].texts[0], r.texts[0]);
      // Equal texts are passed over, so a new row goes after its equals: "B" into a, b, b, d lands
      // at index 3. The scan expects the rows to be in order already.
      if (down ? c < 0 : c > 0) break;
      ++at;
    }
  }
  s.rows.insert(s.rows.begin() + at, std::move(r));
  Refresh(hwnd, s);
  NotifyRow(hwnd, LVN_INSERTITEM, s, at);
  if (state != 0) {
    unsigned id = s.rows.size() > static_cast<size_t>(at) ? s.rows[at].id : 0;
    int now = RowById(s, id);
    if (now >= 0) SetState(hwnd, s, now, state, state);
  }
  return at;
}

BOOL SetItem(HWND hwnd, ListState& s, const LVITEMA* item) {
  if (item == nullptr || !Valid(s, item->iItem) || item->iSubItem < 0) return FALSE;
  Row& r = s.rows[item->iItem];
  if (item->mask & LVIF_TEXT) SetText(r, item->iSubItem, item->pszText);
  // Image, item data, indent and state belong to the row as a whole, so they are taken only when
  // the call addresses the item itself.
  if (item->iSubItem == 0) {
    if (item->mask & LVIF_IMAGE) r.image = item->iImage;
    if (item->mask & LVIF_PARAM) r.param = item->lParam;
    if (item->mask & LVIF_INDENT) r.indent = item->iIndent;
    if (item->mask & LVIF_STATE) SetState(hwnd, s, item->iItem, item->state, item->stateMask);
  }
  Refresh(hwnd, s);
  return TRUE;
}

BOOL GetItem(HWND hwnd, ListState& s, LVITEMA* item) {
  if (item == nullptr || !Valid(s, item->iItem) || item->iSubItem < 0) return FALSE;
  int row = item->iItem;
  if ((item->mask & LVIF_TEXT) && item->pszText != nullptr && item->cchTextMax > 0) {
    std::string t = TextOf(hwnd, s, row, item->iSubItem);
    // One byte is kept for the terminator: with room for 5, "abcdef" is returned as "abcd".
    size_t copy = std::min(t.size(), static_cast<size_t>(item->cchTextMax - 1));
    std::memcpy(item->pszText, t.data(), copy);
    item->pszText[copy] = '\0';
  }
  const Row& r = s.rows[row];
  if (item->mask & LVIF_IMAGE) item->iImage = r.image;
  if (item->mask & LVIF_PARAM) item->lParam = r.param;
  if (item->mask & LVIF_INDENT) item->iIndent = r.indent;
  // Only the bits named in stateMask are reported.
  if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
  return TRUE;
}

void Erase(ListState& s, unsigned id) {
  int row = RowById(s, id);
  if (row < 0) return;
  // The mark is dropped with its row. A number that is no longer present is ignored, so erasing a
  // row twice does no harm.
  if (s.mark_id == id) s.mark_id = 0;
  s.rows.erase(s.rows.begin() + row);
}

BOOL DeleteItem(HWND hwnd, ListState& s, int row) {
  if (!Valid(s, row)) return FALSE;
  // The row is still there while LVN_DELETEITEM is sent, so the parent can read it and free what
  // its item data points to. It is erased by number, since the handler may have moved it.
  unsigned id = s.rows[row].id;
  NotifyRow(hwnd, LVN_DELETEITEM, s, row);
  Erase(s, id);
  Refresh(hwnd, s);
  return TRUE;
}

// Every row goes: LVN_DELETEALLITEMS, then LVN_DELETEITEM for each row
// (still readable while it is reported) unless the parent answered TRUE.
void DeleteAll(HWND hwnd, ListState& s, bool notify) {
  if (s.rows.empty()) return;
  bool each = true;
  if (notify) each = NotifyRow(hwnd, LVN_DELETEALLITEMS, s, -1) == 0;
  // The numbers are collected first because the handlers may change the rows while they are being
  // reported. Rows added during the notifications are not in this list and stay.
  std::vector<unsigned> ids;
  for (const Row& r : s.rows) ids.push_back(r.id);
  for (unsigned id : ids) {
    int row = RowById(s, id);
    if (row < 0) continue;
    if (each && notify) NotifyRow(hwnd, LVN_DELETEITEM, s, row);
  }
  // Erasing waits until the reports are done, so each handler still sees the rows it is told
  // about.
  for (unsigned id : ids) Erase(s, id);
  s.x_origin = s.y_origin = 0;
  Refresh(hwnd, s);
}

int InsertColumn(HWND hwnd, ListState& s, int at, const LVCOLUMNA* col) {
  if (col == nullptr || at < 0) return -1;
  at = std::min(at, static_cast<int>(s.columns.size()));
  Column c;
  if (col->mask & LVCF_TEXT) c.text = col->pszText != nullptr ? col->pszText : "";
  if (col->mask & LVCF_FMT) c.fmt = col->fmt;
  if (col->mask & LVCF_WIDTH) c.width = std::max(0, col->cx);
  // Without LVCF_SUBITEM the column shows the sub-item with the same number as its index at
  // insertion.
  c.sub_item = (col->mask & LVCF_SUBITEM) ? col->iSubItem : at;
  // Inserting moves the later columns up by one, so their entries in `order` move too, before the
  // new index joins. With the order 1, 0, an insert at 1 first gives 2, 0 and then 2, 1, 0.
  for (int& o : s.order) {
    if (o >= at) ++o;
  }
  s.columns.insert(s.columns.begin() + at, c);
  int position = (col->mask & LVCF_ORDER) ? col->iOrder : at;
  position = std::clamp(position, 0, static_cast<int>(s.order.size()));
  s.order.insert(s.order.begin() + position, at);
  Refresh(hwnd, s);
  return at;
}

// The width at which no text of the column is cut, found by measuring each row, with the same
// padding that painting uses. With `header` the title counts too.
int AutoWidth(HWND hwnd, ListState& s, int column, bool header) {
  return WithDC(hwnd, s, [&](HDC dc) {
    int w = 0;
    const Column& c = s.columns[column];
    for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) {
      std::string t = TextOf(hwnd, s, i, c.sub_item);
      int tw = TextWidth(dc, t.c_str(), t.size()) + 2 * kHeaderPad;
      // Column 0 also holds the state and small images and the gap of 2 that Boxes leaves before
      // them.
      if (column == 0) tw += SmallImageWidth(s) + 2;
      w = std::max(w, tw);
    }
    if (header) w = std::max(w, TextWidth(dc, c.text.c_str(), c.text.size()) + 2 * kHeaderPad);
    return w;
  });
}

BOOL SetColumnWidth(HWND hwnd, ListState& s, int column, int width) {
  if (View(hwnd) == LVS_LIST) return FALSE;  // the list's cells follow the labels
  if (column < 0 || column >= static_cast<int>(s.columns.size())) return FALSE;
  // The two automatic widths are negative values, so they have to be replaced before the width is
  // limited to 0 and above.
  if (width == LVSCW_AUTOSIZE) {
    width = AutoWidth(hwnd, s, column, false);
  } else if (width == LVSCW_AUTOSIZE_USEHEADER) {
    width = AutoWidth(hwnd, s, column, true);
    if (!s.order.empty() && s.order.back() == column) {
      // The last column fills the rest of the list.
      RECT rc = Client(hwnd);
      int rest = static_cast<int>(rc.right) - ColumnLeft(s, column);
      width = std::max(width, rest);
    }
  }
  s.columns[column].width = std::max(0, width);
  Refresh(hwnd, s);
  return TRUE;
}

int NextItem(HWND hwnd, ListState& s, int start, UINT flags);

// Returns the first match after `start`, or -1. A start of -1 begins with the first row, and
// `start` itself is looked at only when the search wraps.
int Find(HWND hwnd, ListState& s, int start, const LVFINDINFOA* info) {
  if (info == nullptr) return -1;
  int n = static_cast<int>(s.rows.size());
  int from = std::max(-1, start) + 1;
  // With 5 rows and start 3 a plain search looks at row 4 only, while LVFI_WRAP tries 4, 0, 1, 2,
  // 3. A start past the end makes the limit zero or negative, so a plain search finds nothing.
  int limit = (info->flags & LVFI_WRAP) ? n : n - from;
  for (int k = 0; k < limit; ++k) {
    int i = (from + k) % std::max(1, n);
    if (i >= n) break;
    // A search by item data takes precedence and ignores the text flags.
    if (info->flags & LVFI_PARAM) {
      if (s.rows[i].param == info->lParam) return i;
      continue;
    }
    if (info->psz == nullptr) continue;
    std::string text = TextOf(hwnd, s, i, 0);
    std::string want = info->psz;
    // A partial search needs no LVFI_STRING; the beginning of the label is compared without regard
    // to case.
    if (info->flags & (LVFI_PARTIAL)) {
      if (text.size() >= want.size() && CompareNoCase(text.substr(0, want.size()), want) == 0) {
        return i;
      }
    } else if (info->flags & LVFI_STRING) {
      if (CompareNoCase(text, want) == 0) return i;
    }
  }
  return -1;
}

// The row next to `row` in a direction, by the view's layout; -1 for none.
int Neighbour(HWND hwnd, ListState& s, int row, int key) {
  int n = static_cast<int>(s.rows.size());
  if (n == 0) return -1;
  DWORD view = View(hwnd);
  // The steps follow the order in which Boxes places the rows. In the icon views up and down jump
  // a whole line and the sides move by one; in the list view up and down move by one and the sides
  // jump a whole column.
  int step_vertical = 1, step_horizontal = 0;
  if (view == LVS_ICON || view == LVS_SMALLICON) {
    step_vertical = ItemsAcross(hwnd, s);
    step_horizontal = 1;
  } else if (view == LVS_LIST) {
    step_horizontal = RowsDown(hwnd, s);
  }
  int to = row;
  switch (key) {
    case VK_UP:
      to = row - step_vertical;
      break;
    case VK_DOWN:
      to = row + step_vertical;
      break;
    case VK_LEFT:
      to = step_horizontal == 0 ? row : row - step_horizontal;
      break;
    case VK_RIGHT:
      to = step_horizontal == 0 ? row : row + step_horizontal;
      break;
    default:
      break;
  }
  // A step off either end gives -1 instead of wrapping; KeyDown then keeps the focus where it is.
  if (to < 0 || to >= n) return -1;
  return to;
}

int NextItem(HWND hwnd, ListState& s, int start, UINT flags) {
  // All the wanted bits must be set together. When none is asked for, any row matches, and the
  // call simply steps through the list.
  UINT want = flags & (LVNI_FOCUSED | LVNI_SELECTED | LVNI_CUT | LVNI_DROPHILITED);
  int n = static_cast<int>(s.rows.size());
  int key = (flags & LVNI_ABOVE)     ? VK_UP
            : (flags & LVNI_BELOW)   ? VK_DOWN
            : (flags & LVNI_TOLEFT)  ? VK_LEFT
            : (flags & LVNI_TORIGHT) ? VK_RIGHT
                                     : 0;
  if (key != 0) {
    int at = start;
    while ((at = Neighbour(hwnd, s, at, key)) >= 0) {
      if ((s.rows[at].state & want) == want) return at;
    }
    return -1;
  }
  // Without a direction the search goes by index from the row after `start`, so a parent can pass
  // each result back in to walk through the selected rows, beginning with -1.
  for (int i = std::max(-1, start) + 1; i < n; ++i) {
    if ((s.rows[i].state & want) == want) return i;
  }
  return -1;
}

struct SortCall {
  PFNLVCOMPARE compare;
  LPARAM data;
};

// ---------------------------------------------------------------------------
// Input.

UINT KeyFlags() {
  UINT f = 0;
  if (ShiftDown()) f |= LVKF_SHIFT;
  if (ControlDown()) f |= LVKF_CONTROL;
  if (GetKeyState(VK_MENU) < 0) f |= LVKF_ALT;
  return f;
}

LRESULT NotifyActivate(HWND hwnd, UINT code, ListState& s, POINT pt) {
  NMITEMACTIVATE nm;
  UINT flags = 0;
  // The point is tested here rather than passing a row in, so a click on the empty area is
  // reported too, with item -1.
  nm.iItem = HitTest(hwnd, s, pt, &flags, &nm.iSubItem);
  nm.ptAction = pt;
  nm.uKeyFlags = KeyFlags();
  if (Valid(s, nm.iItem)) {
    nm.lParam = s.rows[nm.iItem].param;
    nm.uNewState = s.rows[nm.iItem].state;
  }
  return Notify(hwnd, code, &nm.hdr);
}

// Selects rows [from, to] (in either order) and clears the others.
void SelectRange(HWND hwnd, ListState& s, int from, int to) {
  // With -1 and -1 no row lies in the range, which clears the whole selection. Rows that already
  // have the right state cause no notification.
  int lo = std::min(from, to), hi = std::max(from, to);
  for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) {
    SetState(hwnd, s, i, (i >= lo && i <= hi) ? LVIS_SELECTED : 0, LVIS_SELECTED);
  }
}

// A user's pick of `row` (-1: the empty area) with the modifiers of the
// moment: alone, extended (Shift) or toggled (Ctrl); `focus_only` moves the
// focus and leaves the selection (Ctrl with the arrow keys).
void UserPick(HWND hwnd, ListState& s, int row, bool shift, bool ctrl, bool focus_only) {
  bool single = SingleSel(hwnd);
  if (row < 0) {
    // A click on the empty area clears the selection, but Ctrl in a multiple-selection list
    // protects what has been gathered so far.
    if (!ctrl || single) SelectRange(hwnd, s, -1, -1);
    return;
  }
  // Each change of state calls the parent, which may move or delete rows, so the row is found
  // again by its number before each further use.
  unsigned id = s.rows[row].id;
  if (focus_only && !single) {
    SetState(hwnd, s, row, LVIS_FOCUSED, LVIS_FOCUSED);
  } else if (shift && !single && Mark(s) >= 0) {
    // The mark is the fixed end of the range and is left alone, so a further Shift pick stretches
    // or shrinks the range from the same row. Without a mark the pick falls through to a plain or
    // toggling one.
    SelectRange(hwnd, s, Mark(s), row);
    if ((row = RowById(s, id)) >= 0) SetState(hwnd, s, row, LVIS_FOCUSED, LVIS_FOCUSED);
  } else if (ctrl && !single) {
    UINT now = s.rows[row].state & LVIS_SELECTED;
    // Ctrl flips the selected bit and takes the focus in one change, so the parent hears of it
    // once. The row becomes the mark even when it was just deselected.
    SetState(hwnd, s, row, (now ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if ((row = RowById(s, id)) >= 0) SetMark(s, row);
  } else {
    // The others are cleared before the row is selected. The row itself is left out, so a click on
    // the one selected row sends no deselection and reselection.
    for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) {
      if (s.rows[i].id != id) SetState(hwnd, s, i, 0, LVIS_SELECTED);
    }
    if ((row = RowById(s, id)) >= 0) {
      SetState(hwnd, s, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      SetMark(s, row);
    }
  }
  if ((row = RowById(s, id)) >= 0) EnsureVisible(hwnd, s, row, false);
}

void KeyDown(HWND hwnd, ListState& s, WPARAM key) {
  NMLVKEYDOWN kd;
  kd.wVKey = static_cast<WORD>(key);
  Notify(hwnd, LVN_KEYDOWN, &kd.hdr);
  // Counted after LVN_KEYDOWN, since the parent may have deleted or added rows in answer to the
  // key.
  int n = static_cast<int>(s.rows.size());
  bool shift = ShiftDown(), ctrl = ControlDown();
  int focus = Focused(s);
  int to = -1;
  switch (key) {
    case VK_RETURN:
      // The point -1, -1 lies outside the client area, so the notification names no row; the
      // parent has to look up the focused or selected one itself.
      NotifyActivate(hwnd, NM_RETURN, s, POINT{-1, -1});
      return;
    case VK_SPACE:
      if (focus >= 0) {
        // Ctrl+Space toggles the focused row, which goes with moving the focus alone by Ctrl and
        // the arrows. Plain Space selects the row and, in a multiple-selection list, leaves the
        // others as they are.
        if (ctrl && !SingleSel(hwnd)) {
          UserPick(hwnd, s, focus, false, true, false);
        } else {
          SetState(hwnd, s, focus, LVIS_SELECTED, LVIS_SELECTED);
        }
      }
      return;
    case VK_HOME:
      to = 0;
      break;
    case VK_END:
      to = n - 1;
      break;
    case VK_PRIOR:
    case VK_NEXT: {
      // One row less than fits, so a row of the old page stays in view: a page of 200 with rows of
      // 19 gives 10 - 1 = 9. The list view moves by a whole column.
      int page =
          View(hwnd) == LVS_REPORT
              ? std::max(1, static_cast<int>(PageSize(hwnd, s).cy) / std::max(1, RowHeight(s)) - 1)
              : RowsDown(hwnd, s);
      to = std::clamp(focus + (key == VK_NEXT ? page : -page), 0, std::max(0, n - 1));
      break;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
      if (View(hwnd) == LVS_REPORT && (key == VK_LEFT || key == VK_RIGHT)) {
        // The report has no neighbours to the side, so these keys scroll sideways and leave the
        // focus alone; Refresh keeps the origin within the content.
        s.x_origin += key == VK_LEFT ? -16 : 16;
        Refresh(hwnd, s);
        return;
      }
      to = focus < 0 ? 0 : Neighbour(hwnd, s, focus, static_cast<int>(key));
      // At the edge the move turns into a pick of the same row, which also scrolls it back into
      // view.
      if (to < 0) to = focus;
      break;
    default:
      return;
  }
  if (n == 0 || to < 0) return;
  // Ctrl is handed over as focus_only, not as the toggle: with a navigation key it moves the focus
  // and leaves the selection.
  UserPick(hwnd, s, to, shift, false, ctrl);
  // The mark follows a plain move. It stays for Shift, whose range starts there, and for Ctrl in a
  // multiple-selection list, where nothing was selected.
  if (!shift && !(ctrl && !SingleSel(hwnd))) SetMark(s, to);
}

void CharSearch(HWND hwnd, ListState& s, char ch) {
  int n = static_cast<int>(s.rows.size());
  // Control characters and the space are ignored; Space has been dealt with in KeyDown.
  if (n == 0 || static_cast<unsigned char>(ch) <= ' ') return;
  int start = Focused(s);
  for (int k = 1; k <= n; ++k) {
    // The search starts after the focused row and comes round to it last, so typing the same
    // letter again steps through the rows that begin with it. The added n keeps the index from
    // going negative.
    int i = ((start + k) % n + n) % n;
    std::string t = TextOf(hwnd, s, i, 0);
    if (!t.empty() && std::tolower(static_cast<unsigned char>(t[0])) ==
                          std::tolower(static_cast<unsigned char>(ch))) {
      UserPick(hwnd, s, i, false, false, false);
      return;
    }
  }
}

POINT PointOf(LPARAM lparam) { return POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}; }

void Scroll(HWND hwnd, ListState& s, int bar, UINT code, int thumb) {
  bool vertical = bar == SB_VERT;
  SIZE page = PageSize(hwnd, s);
  // A vertical line is one row. Sideways the list view moves by a whole column of items and the
  // other views by 16 pixels.
  int line = vertical ? RowHeight(s) : (View(hwnd) == LVS_LIST ? CellSize(hwnd, s).cx : 16);
  int pg = vertical ? page.cy : page.cx;
  // A reference to the origin itself, so the cases below serve both directions; the codes for left
  // and right have the same values as those for up and down.
  int& pos = vertical ? s.y_origin : s.x_origin;
  switch (code) {
    case SB_LINEUP:
      pos -= line;
      break;
    case SB_LINEDOWN:
      pos += line;
      break;
    case SB_PAGEUP:
      pos -= pg;
      break;
    case SB_PAGEDOWN:
      pos += pg;
      break;
    case SB_TOP:
      pos = 0;
      break;
    case SB_BOTTOM:
      // Simply a position far past the end; the clamp in UpdateScrollBars brings it back to the
      // last page.
      pos = 1 << 24;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      pos = thumb;
      break;
    default:
      return;
  }
  pos = std::max(0, pos);
  Refresh(hwnd, s);
}

LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ListState* s = ControlStateFor<ListState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  // Item and column messages carry the index in wparam. Going through the signed type keeps a -1,
  // which several of them use for "none" or "all".
  int row = static_cast<int>(static_cast<intptr_t>(wparam));
  switch (msg) {
    case WM_CREATE:
      Measure(hwnd, *s);
      Refresh(hwnd, *s);
      return 0;
    case WM_DESTROY:
      // The rows are reported while the state and the window still exist, so the parent can free
      // the data behind them.
      DeleteAll(hwnd, *s, true);
      if (!(WindowStyle(hwnd) & LVS_SHAREIMAGELISTS)) {
        // The list owns its image lists unless told to share them.
        for (HIMAGELIST* list : {&s->normal, &s->small, &s->state_images}) {
          if (*list != nullptr) ImageList_Destroy(*list);
          *list = nullptr;
        }
      }
      return 0;
    case WM_SETFONT:
      // The handle is only kept and never deleted here, so the font remains the caller's and must
      // outlive its use by the list.
      s->font = reinterpret_cast<HFONT>(wparam);
      Measure(hwnd, *s);
      if (LOWORD(lparam)) Refresh(hwnd, *s);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_STYLECHANGED:
      // The scroll position belongs to the layout of the old view and would mean a different place
      // in the new one.
      s->x_origin = s->y_origin = 0;
      Refresh(hwnd, *s);
      return 0;
    case WM_SIZE:
      Refresh(hwnd, *s);
      return 0;
    case WM_GETDLGCODE:
      // Inside a dialog this brings the arrow keys and typed characters to the list instead of the
      // dialog's own navigation.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS: {
      s->focus = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      NMHDR hdr;
      Notify(hwnd, NM_SETFOCUS, &hdr);
      return 0;
    }
    case WM_KILLFOCUS: {
      s->focus = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      NMHDR hdr;
      Notify(hwnd, NM_KILLFOCUS, &hdr);
      return 0;
    }
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      POINT pt = PointOf(lparam);
      bool divider = false;
      int column = HeaderHit(hwnd, *s, pt, &divider);
      // HeaderHeight is 0 without a header, so this branch is then never taken for a press inside
      // the client area.
      if (pt.y < HeaderHeight(hwnd, *s)) {
        if (column >= 0 && divider) {
          s->sizing_column = column;
          s->sizing_start_x = pt.x;
          s->sizing_start_width = s->columns[column].width;
        } else if (column >= 0 && !(WindowStyle(hwnd) & LVS_NOSORTHEADER)) {
          s->pressed_column = column;
          InvalidateRect(hwnd, nullptr, TRUE);
        }
        // With the capture, the moves and the release arrive even when the mouse leaves the list,
        // so a drag or a held button is always ended.
        SetCapture(hwnd);
        return 0;
      }
      UINT flags = 0;
      int hit = HitTest(hwnd, *s, pt, &flags, nullptr);
      UserPick(hwnd, *s, hit, (wparam & MK_SHIFT) != 0, (wparam & MK_CONTROL) != 0, false);
      // Set after UserPick, whose notifications run the parent's code; the release then turns the
      // press into NM_CLICK.
      s->left_pending = true;
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->sizing_column >= 0) {
        // A divider pressed at x = 98 on a column of 100 and dragged to 130 gives 100 + 130 - 98 =
        // 132. The column cannot go below 0.
        int width = s->sizing_start_width + GET_X_LPARAM(lparam) - s->sizing_start_x;
        s->columns[s->sizing_column].width = std::max(0, width);
        Refresh(hwnd, *s);
      }
      return 0;
    case WM_LBUTTONUP: {
      POINT pt = PointOf(lparam);
      // Releasing the capture clears these (WM_CAPTURECHANGED): read them first.
      int sizing = s->sizing_column, pressed = s->pressed_column;
      bool pending = s->left_pending;
      s->sizing_column = s->pressed_column = -1;
      s->left_pending = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      if (sizing >= 0) return 0;
      if (pressed >= 0) {
        InvalidateRect(hwnd, nullptr, TRUE);
        bool divider = false;
        // As with any button, it counts only when released over the same column; sliding off
        // before the release cancels the click.
        if (HeaderHit(hwnd, *s, pt, &divider) == pressed) {
          NotifyRow(hwnd, LVN_COLUMNCLICK, *s, -1, pressed);
        }
        return 0;
      }
      if (pending) NotifyActivate(hwnd, NM_CLICK, *s, pt);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // The capture can also be taken by another window in the middle of a press. All that was
      // under way is dropped, so a later release does not count as a click.
      s->left_pending = false;
      s->sizing_column = -1;
      if (s->pressed_column >= 0) {
        s->pressed_column = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONDBLCLK: {
      POINT pt = PointOf(lparam);
      bool divider = false;
      int column = HeaderHit(hwnd, *s, pt, &divider);
      if (pt.y < HeaderHeight(hwnd, *s)) {
        if (column >= 0 && divider) SetColumnWidth(hwnd, *s, column, LVSCW_AUTOSIZE_USEHEADER);
        return 0;
      }
      UINT flags = 0;
      int hit = HitTest(hwnd, *s, pt, &flags, nullptr);
      // The second press of a double click arrives as this message and not as WM_LBUTTONDOWN, so
      // the row is picked here too. left_pending is not set, so its release sends no second
      // NM_CLICK.
      UserPick(hwnd, *s, hit, false, false, false);
      NotifyActivate(hwnd, NM_DBLCLK, *s, pt);
      // Activation is sent only for a row, while NM_DBLCLK also reports the empty area.
      if (hit >= 0) NotifyActivate(hwnd, LVN_ITEMACTIVATE, *s, pt);
      return 0;
    }
    case WM_RBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      POINT pt = PointOf(lparam);
      if (pt.y < HeaderHeight(hwnd, *s)) return 0;
      UINT flags = 0;
      int hit = HitTest(hwnd, *s, pt, &flags, nullptr);
      // A right click on an unselected row selects it alone; on a selected
      // one it keeps the selection for the menu.
      if (hit < 0 || !(s->rows[hit].state & LVIS_SELECTED)) {
        UserPick(hwnd, *s, hit, false, false, false);
      } else {
        SetState(hwnd, *s, hit, LVIS_FOCUSED, LVIS_FOCUSED);
      }
      s->right_pending = true;
      return 0;
    }
    case WM_RBUTTONUP: {
      if (!s->right_pending) return 0;
      s->right_pending = false;
      POINT pt = PointOf(lparam);
      // A nonzero answer means that the parent has dealt with the click. Otherwise the list sends
      // itself WM_CONTEXTMENU, which the default handling passes up to the parent.
      if (NotifyActivate(hwnd, NM_RCLICK, *s, pt) != 0) return 0;
      ClientToScreen(hwnd, &pt);
      // This message carries screen coordinates. They are cut to 16 bits each, and the receiver
      // extends the sign again, so positions left of or above the primary monitor survive.
      SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                   MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
      return 0;
    }
    case WM_RBUTTONDBLCLK:
      NotifyActivate(hwnd, NM_RDBLCLK, *s, PointOf(lparam));
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_F2 && (WindowStyle(hwnd) & LVS_EDITLABELS) && Focused(*s) >= 0) {
        // The parent is asked; the in-place editor itself is not built.
        NMLVDISPINFOA info;
        info.item.iItem = Focused(*s);
        info.item.lParam = s->rows[info.item.iItem].param;
        Notify(hwnd, LVN_BEGINLABELEDITA, &info.hdr);
        return 0;
      }
      KeyDown(hwnd, *s, wparam);
      return 0;
    case WM_CHAR:
      CharSearch(hwnd, *s, static_cast<char>(wparam & 0xFF));
      return 0;
    case WM_MOUSEWHEEL: {
      int delta = static_cast<SHORT>(HIWORD(wparam));
      int bar = View(hwnd) == LVS_LIST ? SB_HORZ : SB_VERT;
      // One notch of 120 scrolls three lines and a double notch of 240 six. The list view has no
      // vertical scrolling, so the wheel moves it sideways.
      for (int i = 0; i < 3 * std::abs(delta) / 120; ++i) {
        Scroll(hwnd, *s, bar, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
      }
      return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
      SCROLLINFO info;
      // The thumb position is read from the bar because wparam holds only 16 bits of it, too few
      // for a list taller than 65535 pixels.
      info.fMask = SIF_TRACKPOS;
      int bar = msg == WM_VSCROLL ? SB_VERT : SB_HORZ;
      GetScrollInfo(hwnd, bar, &info);
      Scroll(hwnd, *s, bar, LOWORD(wparam), info.nTrackPos);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;

    case LVM_GETBKCOLOR:
      return static_cast<LRESULT>(Resolve(s->bk, COLOR_WINDOW));
    case LVM_SETBKCOLOR:
      s->bk = static_cast<COLORREF>(lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_GETTEXTCOLOR:
      return static_cast<LRESULT>(Resolve(s->text_color, COLOR_WINDOWTEXT));
    case LVM_SETTEXTCOLOR:
      s->text_color = static_cast<COLORREF>(lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_GETTEXTBKCOLOR:
      return static_cast<LRESULT>(s->text_bk);
    case LVM_SETTEXTBKCOLOR:
      s->text_bk = static_cast<COLORREF>(lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(wparam == LVSIL_NORMAL  ? s->normal
                                       : wparam == LVSIL_SMALL ? s->small
                                       : wparam == LVSIL_STATE ? s->state_images
                                                               : nullptr);
    case LVM_SETIMAGELIST: {
      HIMAGELIST* slot = wparam == LVSIL_NORMAL  ? &s->normal
                         : wparam == LVSIL_SMALL ? &s->small
                         : wparam == LVSIL_STATE ? &s->state_images
                                                 : nullptr;
      if (slot == nullptr) return 0;
      // The previous image list is handed back and not destroyed, so it belongs to the caller from
      // now on; WM_DESTROY deals only with the lists still in the slots.
      HIMAGELIST old = *slot;
      *slot = reinterpret_cast<HIMAGELIST>(lparam);
      Refresh(hwnd, *s);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETITEMCOUNT:
      return static_cast<LRESULT>(s->rows.size());
    case LVM_GETITEMA:
      return GetItem(hwnd, *s, reinterpret_cast<LVITEMA*>(lparam));
    case LVM_SETITEMA:
      return SetItem(hwnd, *s, reinterpret_cast<const LVITEMA*>(lparam));
    case LVM_INSERTITEMA:
      return Insert(hwnd, *s, reinterpret_cast<const LVITEMA*>(lparam));
    case LVM_DELETEITEM:
      return DeleteItem(hwnd, *s, row);
    case LVM_DELETEALLITEMS:
      DeleteAll(hwnd, *s, true);
      return TRUE;
    case LVM_GETNEXTITEM:
      return NextItem(hwnd, *s, row, static_cast<UINT>(LOWORD(lparam)));
    case LVM_FINDITEMA:
      return Find(hwnd, *s, row, reinterpret_cast<const LVFINDINFOA*>(lparam));
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (r == nullptr || !Valid(*s, row)) return FALSE;
      ItemBoxes b = BoxesOf(hwnd, *s, row);
      // The rectangle's `left` comes in as the code of the wanted part, and the whole rectangle is
      // then overwritten with the answer.
      switch (r->left) {
        case LVIR_ICON:
          *r = b.icon;
          break;
        case LVIR_LABEL:
          *r = b.label;
          break;
        case LVIR_SELECTBOUNDS:
          *r = View(hwnd) == LVS_REPORT && (s->ex_style & LVS_EX_FULLROWSELECT)
                   ? b.bounds
                   : Union(Union(b.state_icon, b.icon), b.label);
          break;
        default:
          *r = View(hwnd) == LVS_ICON ? Union(b.icon, b.label) : b.bounds;
          break;
      }
      return TRUE;
    }
    case LVM_GETITEMPOSITION: {
      auto* p = reinterpret_cast<POINT*>(lparam);
      if (p == nullptr || !Valid(*s, row)) return FALSE;
      ItemBoxes b = BoxesOf(hwnd, *s, row);
      *p = POINT{View(hwnd) == LVS_REPORT ? b.icon.left : b.bounds.left, b.bounds.top};
      return TRUE;
    }
    case LVM_GETSTRINGWIDTHA: {
      const char* t = reinterpret_cast<const char*>(lparam);
      if (t == nullptr) return 0;
      return WithDC(hwnd, *s, [&](HDC dc) { return TextWidth(dc, t, std::strlen(t)); });
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lparam);
      if (info == nullptr) return -1;
      int sub = 0;
      info->iItem = HitTest(hwnd, *s, info->pt, &info->flags, &sub);
      // Written only for the message that asks for it; a caller of LVM_HITTEST finds iSubItem
      // unchanged.
      if (msg == LVM_SUBITEMHITTEST) info->iSubItem = sub;
      return info->iItem;
    }
    case LVM_ENSUREVISIBLE:
      if (!Valid(*s, row)) return FALSE;
      EnsureVisible(hwnd, *s, row, lparam != 0);
      return TRUE;
    case LVM_SCROLL:
      // The amounts are pixels in both directions. The lower limit is applied here and the upper
      // one by Refresh.
      s->x_origin += static_cast<int>(static_cast<intptr_t>(wparam));
      s->y_origin += static_cast<int>(lparam);
      s->x_origin = std::max(0, s->x_origin);
      s->y_origin = std::max(0, s->y_origin);
      Refresh(hwnd, *s);
      return TRUE;
    case LVM_REDRAWITEMS:
    case LVM_ARRANGE:
      Refresh(hwnd, *s);
      return TRUE;
    case LVM_UPDATE:
      if (!Valid(*s, row)) return FALSE;
      Refresh(hwnd, *s);
      return TRUE;
    case LVM_GETCOLUMNA: {
      auto* col = reinterpret_cast<LVCOLUMNA*>(lparam);
      if (col == nullptr || row < 0 || row >= static_cast<int>(s->columns.size())) return FALSE;
      const Column& c = s->columns[row];
      if (col->mask & LVCF_FMT) col->fmt = c.fmt;
      if (col->mask & LVCF_WIDTH) col->cx = c.width;
      if (col->mask & LVCF_SUBITEM) col->iSubItem = c.sub_item;
      if (col->mask & LVCF_ORDER) {
        // `order` lists column indexes by position, so the place where this index is found is its
        // display position.
        col->iOrder =
            static_cast<int>(std::find(s->order.begin(), s->order.end(), row) - s->order.begin());
      }
      if ((col->mask & LVCF_TEXT) && col->pszText != nullptr && col->cchTextMax > 0) {
        size_t copy = std::min(c.text.size(), static_cast<size_t>(col->cchTextMax - 1));
        std::memcpy(col->pszText, c.text.data(), copy);
        col->pszText[copy] = '\0';
      }
      return TRUE;
    }
    case LVM_SETCOLUMNA: {
      auto* col = reinterpret_cast<const LVCOLUMNA*>(lparam);
      if (col == nullptr || row < 0 || row >= static_cast<int>(s->columns.size())) return FALSE;
      Column& c = s->columns[row];
      if (col->mask & LVCF_FMT) c.fmt = col->fmt;
      if (col->mask & LVCF_WIDTH) c.width = std::max(0, col->cx);
      if (col->mask & LVCF_SUBITEM) c.sub_item = col->iSubItem;
      if (col->mask & LVCF_TEXT) c.text = col->pszText != nullptr ? col->pszText : "";
      Refresh(hwnd, *s);
      return TRUE;
    }
    case LVM_INSERTCOLUMNA:
      return InsertColumn(hwnd, *s, row, reinterpret_cast<const LVCOLUMNA*>(lparam));
    case LVM_DELETECOLUMN: {
      if (row < 0 || row >= static_cast<int>(s->columns.size())) return FALSE;
      s->columns.erase(s->columns.begin() + row);
      s->order.erase(std::remove(s->order.begin(), s->order.end(), row), s->order.end());
      // The later columns have moved down by one in `columns`, and their entries must follow.
      // Deleting column 0 from the order 2, 0, 1 leaves 2, 1, which becomes 1, 0.
      for (int& o : s->order) {
        if (o > row) --o;
      }
      Refresh(hwnd, *s);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
      if (View(hwnd) == LVS_LIST) return CellSize(hwnd, *s).cx;
      if (row < 0 || row >= static_cast<int>(s->columns.size())) return 0;
      return s->columns[row].width;
    case LVM_SETCOLUMNWIDTH:
      // The width is a signed 16-bit value, so the cast keeps the negative codes for the automatic
      // widths.
      return SetColumnWidth(hwnd, *s, row, static_cast<SHORT>(LOWORD(lparam)));
    case LVM_GETHEADER:
      return 0;
    case LVM_GETTOPINDEX: {
      if (s->rows.empty()) return 0;
      DWORD view = View(hwnd);
      // The first row in sight, even if only partly: an origin of 57 with rows of 19 gives row 3,
      // and so does 60.
      if (view == LVS_REPORT) return s->y_origin / std::max(1, RowHeight(*s));
      if (view == LVS_LIST) {
        return (s->x_origin / std::max(1, static_cast<int>(CellSize(hwnd, *s).cx))) *
               RowsDown(hwnd, *s);
      }
      return 0;
    }
    case LVM_GETCOUNTPERPAGE: {
      DWORD view = View(hwnd);
      if (view == LVS_REPORT) {
        // Whole rows only, with the header taken off: 200 pixels with rows of 19 give 10.
        return std::max(0, static_cast<int>(PageSize(hwnd, *s).cy) / std::max(1, RowHeight(*s)));
      }
      if (view == LVS_LIST) {
        RECT rc = Client(hwnd);
        return RowsDown(hwnd, *s) *
               std::max(1, static_cast<int>(rc.right) /
                               std::max(1, static_cast<int>(CellSize(hwnd, *s).cx)));
      }
      // The icon views answer with the number of all items.
      return static_cast<LRESULT>(s->rows.size());
    }
    case LVM_SETITEMSTATE: {
      auto* item = reinterpret_cast<const LVITEMA*>(lparam);
      if (item == nullptr) return FALSE;
      // An index of -1 applies the change to each row in turn, with the notifications of each. The
      // count is read again at each step because the parent may change the rows.
      if (row == -1) {
        for (int i = 0; i < static_cast<int>(s->rows.size()); ++i) {
          SetState(hwnd, *s, i, item->state, item->stateMask);
        }
        return TRUE;
      }
      if (!Valid(*s, row)) return FALSE;
      // SetState notifies the parent, so the index may be out of date afterwards; the mark is set
      // through the row's number.
      unsigned id = s->rows[row].id;
      bool ok = SetState(hwnd, *s, row, item->state, item->stateMask);
      // A row made focused and selected becomes the selection mark, as a
      // click would make it.
      UINT both = LVIS_FOCUSED | LVIS_SELECTED;
      if (ok && (item->stateMask & item->state & both) == both) SetMark(*s, RowById(*s, id));
      return ok ? TRUE : FALSE;
    }
    case LVM_GETITEMSTATE:
      if (!Valid(*s, row)) return 0;
      return static_cast<LRESULT>(s->rows[row].state & static_cast<UINT>(lparam));
    case LVM_GETITEMTEXTA: {
      auto* item = reinterpret_cast<LVITEMA*>(lparam);
      if (item == nullptr || !Valid(*s, row) || item->pszText == nullptr || item->cchTextMax <= 0) {
        return 0;
      }
      std::string t = TextOf(hwnd, *s, row, item->iSubItem);
      size_t copy = std::min(t.size(), static_cast<size_t>(item->cchTextMax - 1));
      std::memcpy(item->pszText, t.data(), copy);
      item->pszText[copy] = '\0';
      // Returns the number of characters copied without the terminator, so a caller can tell a
      // possibly cut text by a result of cchTextMax - 1.
      return static_cast<LRESULT>(copy);
    }
    case LVM_SETITEMTEXTA: {
      auto* item = reinterpret_cast<const LVITEMA*>(lparam);
      if (item == nullptr || !Valid(*s, row) || item->iSubItem < 0) return FALSE;
      SetText(s->rows[row], item->iSubItem, item->pszText);
      Refresh(hwnd, *s);
      return TRUE;
    }
    case LVM_SORTITEMS: {
      auto compare = reinterpret_cast<PFNLVCOMPARE>(lparam);
      if (compare == nullptr) return FALSE;
      LPARAM data = static_cast<LPARAM>(wparam);
      // A copy is sorted, so a routine that reads the list sees it whole.
      std::vector<Row> sorted = s->rows;
      // The routine is given the two rows' item data, not their indexes. Rows that compare equal
      // keep their order, so sorting by one column and then by another keeps the first order
      // within equal rows. The numbers move with the rows, and with them the mark.
      std::stable_sort(sorted.begin(), sorted.end(), [&](const Row& a, const Row& b) {
        return compare(a.param, b.param, data) < 0;
      });
      s->rows = std::move(sorted);
      Refresh(hwnd, *s);
      return TRUE;
    }
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(s->rows.begin(), s->rows.end(),
                           [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = s->ex_style;
      // A mask of 0 means that all the bits are replaced. Otherwise bits outside the mask keep
      // their value, so a caller can switch on grid lines without knowing whether full-row
      // selection is set.
      DWORD mask = wparam == 0 ? 0xFFFFFFFFu : static_cast<DWORD>(wparam);
      s->ex_style = (s->ex_style & ~mask) | (static_cast<DWORD>(lparam) & mask);
      Refresh(hwnd, *s);
      return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return static_cast<LRESULT>(s->ex_style);
    case LVM_GETSELECTIONMARK:
      return Mark(*s);
    case LVM_SETSELECTIONMARK: {
      int old = Mark(*s);
      SetMark(*s, static_cast<int>(lparam));
      return old;
    }
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC ListViewWindowProc() { return ListProc; }

}  // namespace platform::ui::detail
