// The tree-view control: items in a hierarchy under an invisible root, the
// visible rows (items whose ancestors are all expanded) drawn one per line
// with lines, +/- buttons, state images, images and labels, and the
// selection (the caret) moved by clicks and keys with TVN_SELCHANGING/ED.
//
// Item handles are numbers the tree hands out once (1, 2, ...), looked up in
// a table, so a deleted item's handle is simply not found.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/Gdi.h"
#include "platform/ui/controls/CommonControls.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui::detail {

namespace {

// cChildren was never given: the item has children when it has any.
constexpr int kChildrenAuto = -2;
constexpr int kDefaultIndent = 19;
// An odd size gives the button a centre pixel. PaintButton halves 9 to 4 and draws 4 pixels to
// each side of the middle one.
constexpr int kButtonSize = 9;
// Space on both sides of the text within the label rectangle. Layout adds it twice to the width,
// and Paint shifts the text by it once.
constexpr int kLabelPad = 2;

// An item of the tree. Each node is owned by its parent's `kids`, so erasing it there destroys its
// whole subtree. Because the nodes are held by pointer, their addresses do not change when `kids`
// grows or is sorted, which is what lets `by_id`, `parent` and the caret point at them.
struct Node {
  uintptr_t id = 0;
  std::string text;
  // The text is asked of the parent window whenever it is needed, and `text` stays empty
  // meanwhile.
  bool text_callback = false;
  int image = 0;
  int selected_image = 0;
  // Holds kChildrenAuto, I_CHILDRENCALLBACK, or the 0 or 1 that ApplyFields makes of any other
  // value.
  int children = kChildrenAuto;
  // TVIS_ bits. The state image index sits in the TVIS_STATEIMAGEMASK bits, so 0x2000 means state
  // image 2.
  UINT state = 0;
  LPARAM param = 0;
  // Null for the invisible root; Insert sets it for every item. Code that climbs the tree uses
  // this to tell where to stop.
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> kids;
};

// Everything one control keeps. The tree under `root` and the table `by_id` must list the same
// items: Insert links a node and then enters it, and Delete takes ids out of the table before it
// destroys the nodes.
struct TreeState {
  Node root;
  std::unordered_map<uintptr_t, Node*> by_id;
  // Starts at 1 because 0 is the null handle. It only goes up, so a handle kept after its item was
  // deleted cannot match a newer item.
  uintptr_t next_id = 1;
  // Null or an item still in the tree. Select keeps it in step with TVIS_SELECTED, and Delete
  // clears it before the node is destroyed.
  Node* caret = nullptr;
  HIMAGELIST normal = nullptr;
  HIMAGELIST state_images = nullptr;
  HFONT font = nullptr;
  int item_height = 18;
  // Set while TVM_SETITEMHEIGHT has given a height; MeasureItemHeight then leaves `item_height`
  // alone when fonts or image lists change.
  bool custom_height = false;
  int indent = kDefaultIndent;
  int top = 0;       // first visible row shown
  int x_scroll = 0;  // pixels scrolled to the left
  bool focus = false;
  // Setting a scroll bar can resize the client area and bring a WM_SIZE back in here, which
  // refreshes again. This flag stops UpdateScrollBars from entering itself.
  bool updating_bars = false;
  // A press waiting for its release: which button, and the item it was on.
  bool left_pending = false;
  bool right_pending = false;
};

// The root gives null just as no node does, so callers never receive a handle to the invisible
// root.
HTREEITEM HandleOf(const Node* n) {
  return n == nullptr || n->parent == nullptr ? nullptr : reinterpret_cast<HTREEITEM>(n->id);
}

// The root is not in the table, so a null handle is not found. Methods that notify the parent save
// an item's id first and come back through here, since the handler may have deleted the item.
Node* Find(TreeState& s, HTREEITEM item) {
  auto it = s.by_id.find(reinterpret_cast<uintptr_t>(item));
  return it == s.by_id.end() ? nullptr : it->second;
}

// Counts the ancestors below the invisible root: 0 for a top-level item, 1 for its child.
int Depth(const Node* n) {
  int d = 0;
  for (const Node* p = n->parent; p != nullptr && p->parent != nullptr; p = p->parent) ++d;
  return d;
}

// A linear search through the siblings. `n` must have a parent, so the root may not be passed.
int IndexInParent(const Node* n) {
  const auto& k = n->parent->kids;
  for (size_t i = 0; i < k.size(); ++i) {
    if (k[i].get() == n) return static_cast<int>(i);
  }
  return -1;
}

Node* NextSibling(const Node* n) {
  if (n->parent == nullptr) return nullptr;
  int i = IndexInParent(n);
  const auto& k = n->parent->kids;
  return i >= 0 && i + 1 < static_cast<int>(k.size()) ? k[i + 1].get() : nullptr;
}

Node* PrevSibling(const Node* n) {
  if (n->parent == nullptr) return nullptr;
  int i = IndexInParent(n);
  return i > 0 ? n->parent->kids[i - 1].get() : nullptr;
}

// A node counts as its own ancestor. Delete relies on that to catch the case where the caret is
// the deleted item itself.
bool IsAncestor(const Node* ancestor, const Node* n) {
  for (const Node* p = n; p != nullptr; p = p->parent) {
    if (p == ancestor) return true;
  }
  return false;
}

bool Expanded(const Node* n) { return (n->state & TVIS_EXPANDED) != 0; }

// ---------------------------------------------------------------------------
// Notifications to the parent.

LRESULT Notify(HWND hwnd, UINT code, NMHDR* hdr) {
  hdr->hwndFrom = hwnd;
  hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  hdr->code = code;
  HWND parent = GetParent(hwnd);
  // With no parent window the answer is 0, which callers read as not refused, so the tree works
  // the same with nobody listening.
  if (parent == nullptr) return 0;
  // SendMessageA returns only when the handler is done, and the handler may call back into the
  // tree to insert, delete or select. Node pointers held across this call have to be looked up
  // again.
  return SendMessageA(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

LRESULT NotifyCode(HWND hwnd, UINT code) {
  NMHDR hdr;
  return Notify(hwnd, code, &hdr);
}

// Fills in handle, state and param but no text. A null node gives a null handle and zeros, which
// is how Select reports that there was or will be no caret.
void Describe(const Node* n, TVITEMA* item) {
  item->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  item->hItem = HandleOf(n);
  item->state = n != nullptr ? n->state : 0;
  item->stateMask = 0xFFFF;
  item->lParam = n != nullptr ? n->param : 0;
}

// Whether the item shows a button: its cChildren, or its children.
bool HasChildren(HWND hwnd, Node* n) {
  // By default the answer follows the real children. With an explicit count of 1 the button shows
  // even while the item is empty, so a parent can add the children when TVN_ITEMEXPANDING arrives.
  if (n->children == kChildrenAuto) return !n->kids.empty();
  if (n->children == I_CHILDRENCALLBACK) {
    NMTVDISPINFOA info;
    info.item.mask = TVIF_CHILDREN;
    info.item.hItem = HandleOf(n);
    info.item.lParam = n->param;
    info.item.state = n->state;
    Notify(hwnd, TVN_GETDISPINFOA, &info.hdr);
    return info.item.cChildren != 0;
  }
  return n->children != 0;
}

// Returns the stored text or asks the parent for it. With callback text each call sends a
// notification, so layout, painting, searching and sorting all do.
std::string TextOf(HWND hwnd, Node* n) {
  if (!n->text_callback) return n->text;
  char buffer[260] = {};
  NMTVDISPINFOA info;
  info.item.mask = TVIF_TEXT;
  info.item.hItem = HandleOf(n);
  info.item.lParam = n->param;
  info.item.state = n->state;
  // The parent may write into this buffer or point pszText at a string of its own, so the result
  // is read through pszText and not from the buffer.
  info.item.pszText = buffer;
  info.item.cchTextMax = static_cast<int>(sizeof(buffer));
  Notify(hwnd, TVN_GETDISPINFOA, &info.hdr);
  if (info.item.pszText == nullptr || info.item.pszText == LPSTR_TEXTCALLBACKA) return "";
  // The strnlen limit ends the read at 260 characters even when there is no terminator by then.
  return std::string(info.item.pszText, strnlen(info.item.pszText, sizeof(buffer)));
}

// A stored index is returned as it is; only I_IMAGECALLBACK asks the parent, naming in the mask
// which of the two images is wanted.
int ImageOf(HWND hwnd, Node* n, bool selected) {
  int image = selected ? n->selected_image : n->image;
  if (image != I_IMAGECALLBACK) return image;
  NMTVDISPINFOA info;
  info.item.mask = selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE;
  info.item.hItem = HandleOf(n);
  info.item.lParam = n->param;
  info.item.state = n->state;
  Notify(hwnd, TVN_GETDISPINFOA, &info.hdr);
  return selected ? info.item.iSelectedImage : info.item.iImage;
}

// ---------------------------------------------------------------------------
// Rows and geometry.

void CollectVisible(Node* n, std::vector<Node*>* out) {
  // Depth first with the parent ahead of its children, which is the order on screen. An item that
  // is not expanded is listed, but nothing below it is.
  for (auto& k : n->kids) {
    out->push_back(k.get());
    if (Expanded(k.get())) CollectVisible(k.get(), out);
  }
}

// Builds the list anew on every call. An index into it is the row number that `top`, Layout and
// ScrollToRow use. The list is a snapshot: inserting, deleting, expanding or sorting makes it out
// of date.
std::vector<Node*> VisibleRows(TreeState& s) {
  std::vector<Node*> rows;
  CollectVisible(&s.root, &rows);
  return rows;
}

// Gives -1 for an item hidden under a collapsed ancestor; callers use that as the test for having
// a row at all.
int RowOf(const std::vector<Node*>& rows, const Node* n) {
  auto it = std::find(rows.begin(), rows.end(), n);
  return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

RECT Client(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return rc;
}

// Counts only rows that fit whole: 100 pixels at a height of 18 give 5. The result is at least 1,
// so paging still moves in a very small window.
int PageRows(HWND hwnd, const TreeState& s) {
  RECT rc = Client(hwnd);
  return std::max(1, static_cast<int>(rc.bottom - rc.top) / std::max(1, s.item_height));
}

// TVS_LINESATROOT counts only together with lines or buttons; alone it reserves no space before
// the top-level items.
bool RootLines(HWND hwnd) {
  DWORD style = WindowStyle(hwnd);
  return (style & TVS_LINESATROOT) && (style & (TVS_HASLINES | TVS_HASBUTTONS));
}

// Where the parts of an item's row are, in client coordinates.
struct RowLayout {
  int y = 0;
  int level_x = 0;  // left of the state image / image / label
  // Stays -1 when the row has no such picture. Paint and HitTest test for a value of 0 or more, so
  // while the tree is scrolled sideways a picture that begins left of the edge also reads as
  // absent.
  int state_x = -1;
  int image_x = -1;
  RECT label{0, 0, 0, 0};
  // Whether there is an indent-wide cell left of `level_x` for the lines and the button.
  bool has_button_cell = false;
};

// A missing list counts as 0 wide, so callers can add or compare the result without testing the
// handle.
int ImageWidth(HIMAGELIST list) {
  int cx = 0, cy = 0;
  if (list == nullptr || !ImageList_GetIconSize(list, &cx, &cy)) return 0;
  return cx;
}

int ImageHeight(HIMAGELIST list) {
  int cx = 0, cy = 0;
  if (list == nullptr || !ImageList_GetIconSize(list, &cx, &cy)) return 0;
  return cy;
}

// Places the parts of a row from left to right. Paint, HitTest, ContentWidth and TVM_GETITEMRECT
// all use it, so what is drawn and what is clicked agree. The DC must already hold the tree's
// font, because the label is as wide as its measured text.
RowLayout Layout(HWND hwnd, TreeState& s, Node* n, int row, HDC dc) {
  RowLayout l;
  l.y = (row - s.top) * s.item_height;
  // With root lines each level moves one indent to the right. At an indent of 19 a child of a
  // top-level item then has depth 2 and level_x 38, and its button cell runs from 19 to 38.
  int depth = Depth(n) + (RootLines(hwnd) ? 1 : 0);
  // Every item has a cell except a top-level one without root lines, which has no room for it.
  l.has_button_cell = depth > Depth(n) || Depth(n) > 0;
  l.level_x = depth * s.indent - s.x_scroll;
  int x = l.level_x;
  // State image index 0 means none, so such a row takes up no space for it.
  if (s.state_images != nullptr && ((n->state & TVIS_STATEIMAGEMASK) >> 12) != 0) {
    l.state_x = x;
    x += ImageWidth(s.state_images);
  }
  if (s.normal != nullptr) {
    // Set whenever there is an image list, even if this item's own image is negative, so the
    // labels of one level stay aligned.
    l.image_x = x;
    x += ImageWidth(s.normal) + 3;
  } else {
    x += 1;
  }
  std::string text = TextOf(hwnd, n);
  int width = TextWidth(dc, text.c_str(), text.size());
  // Going on with level_x 38, a 16-pixel image puts x at 57, and a text 40 pixels wide gives a
  // label from 57 to 101.
  l.label = RECT{x, l.y, x + width + 2 * kLabelPad, l.y + s.item_height};
  return l;
}

// Measures with a screen DC in the tree's font.
template <class F>
auto WithDC(HWND hwnd, TreeState& s, F f) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  auto result = f(dc);
  // The old font goes back before the DC is released, so the tree's font does not stay selected in
  // a DC it has given up.
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return result;
}

void MeasureItemHeight(HWND hwnd, TreeState& s) {
  if (s.custom_height) return;
  int line = WithDC(hwnd, s, [](HDC dc) { return LineHeight(dc); });
  // The tallest of text and both image lists decides. A 13-pixel line wants 16 and 16-pixel images
  // want 18, so the height is 18.
  int h = std::max({line + 3, ImageHeight(s.normal) + 2, ImageHeight(s.state_images) + 2});
  // An odd height is rounded up, 19 to 20, unless the style allows odd ones.
  if (!(WindowStyle(hwnd) & TVS_NONEVENHEIGHT)) h += h & 1;
  s.item_height = h;
}

int ContentWidth(HWND hwnd, TreeState& s) {
  std::vector<Node*> rows = VisibleRows(s);
  int saved = s.x_scroll;
  // Layout subtracts x_scroll, so it is set to 0 while measuring. The right edges then count from
  // the start of the content, and the old position is put back afterwards.
  s.x_scroll = 0;
  int width = WithDC(hwnd, s, [&](HDC dc) {
    int w = 0;
    // Every visible row is measured, not just those in the window, so each refresh with a
    // horizontal bar costs time in proportion to all the expanded items.
    for (size_t i = 0; i < rows.size(); ++i) {
      w = std::max(w,
                   static_cast<int>(Layout(hwnd, s, rows[i], static_cast<int>(i), dc).label.right));
    }
    return w;
  });
  s.x_scroll = saved;
  return width;
}

void ClampScroll(HWND hwnd, TreeState& s, int rows) {
  // With 20 rows and a page of 5, top can be at most 15. When everything fits the limit is 0,
  // which pulls a scrolled tree back to its start.
  s.top = std::clamp(s.top, 0, std::max(0, rows - PageRows(hwnd, s)));
}

void UpdateScrollBars(HWND hwnd, TreeState& s) {
  if (s.updating_bars || (WindowStyle(hwnd) & TVS_NOSCROLL)) return;
  s.updating_bars = true;
  // Showing one bar narrows the client area, which may call for the other.
  for (int pass = 0; pass < 2; ++pass) {
    int rows = static_cast<int>(VisibleRows(s).size());
    ClampScroll(hwnd, s, rows);
    SCROLLINFO v;
    v.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The range is inclusive and the page takes part in it: 20 rows give nMax 19, and a page of 5
    // leaves 19 - 5 + 1 = 15 as the last position, the same limit that ClampScroll sets.
    v.nMax = std::max(0, rows - 1);
    v.nPage = static_cast<UINT>(PageRows(hwnd, s));
    v.nPos = s.top;
    SetScrollInfo(hwnd, SB_VERT, &v, TRUE);
    if (!(WindowStyle(hwnd) & TVS_NOHSCROLL)) {
      // Read again in each pass and after the vertical bar is set, since that bar may just have
      // narrowed the client area.
      RECT rc = Client(hwnd);
      int width = ContentWidth(hwnd, s);
      int page = static_cast<int>(rc.right - rc.left);
      s.x_scroll = std::clamp(s.x_scroll, 0, std::max(0, width - page));
      SCROLLINFO h;
      h.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
      h.nMax = std::max(0, width - 1);
      h.nPage = static_cast<UINT>(std::max(0, page));
      h.nPos = s.x_scroll;
      SetScrollInfo(hwnd, SB_HORZ, &h, TRUE);
    }
  }
  s.updating_bars = false;
}

// To be called after any change to rows, sizes or scroll position. The bars come first because
// setting them clamps `top` and `x_scroll`, which the repaint then uses.
void Refresh(HWND hwnd, TreeState& s) {
  UpdateScrollBars(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Scrolls so that the row is shown whole.
void ScrollToRow(HWND hwnd, TreeState& s, int row) {
  // RowOf's -1 for a hidden item leaves the position alone.
  if (row < 0) return;
  // Moves as little as needed. With top 0 and a page of 5, row 7 makes top 3, so rows 3 to 7 show.
  // Only `top` changes; the caller has to refresh.
  int page = PageRows(hwnd, s);
  if (row < s.top) s.top = row;
  if (row >= s.top + page) s.top = row - page + 1;
}

// ---------------------------------------------------------------------------
// Expanding, selecting, deleting.

// Expands or collapses `n`. By a message (`by_user` false) the notifications
// come only the first time the item is expanded; by the user, always.
bool Expand(HWND hwnd, TreeState& s, Node* n, UINT action, bool by_user) {
  // TVE_TOGGLE has both the expand and the collapse bit, so the mask leaves just the action and
  // drops any other flag.
  UINT what = action & TVE_TOGGLE;
  bool expand = what == TVE_EXPAND || (what == TVE_TOGGLE && !Expanded(n));
  if (what == 0) return false;
  // The result is the state wanted, so expanding an expanded item gives true and collapsing a
  // collapsed one gives false.
  if (expand == Expanded(n)) return expand;  // already so: done, nothing sent
  if (expand && !HasChildren(hwnd, n)) return false;
  // TVIS_EXPANDEDONCE survives a collapse, so later expansions by message stay silent, as does
  // every collapse by message.
  bool notify = by_user || (expand && !(n->state & TVIS_EXPANDEDONCE));
  uintptr_t id = n->id;
  NMTREEVIEWA nm;
  nm.action = expand ? TVE_EXPAND : TVE_COLLAPSE;
  Describe(n, &nm.itemNew);
  if (notify && Notify(hwnd, TVN_ITEMEXPANDINGA, &nm.hdr) != 0) return false;
  // The handler of TVN_ITEMEXPANDING may have deleted the item. It is looked up by the saved id,
  // not through the old pointer.
  n = Find(s, reinterpret_cast<HTREEITEM>(id));
  if (n == nullptr) return false;
  if (expand) {
    n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  } else {
    n->state &= ~TVIS_EXPANDED;
  }
  Refresh(hwnd, s);
  if (notify) {
    // Described a second time so that TVN_ITEMEXPANDED carries the state after the change.
    Describe(n, &nm.itemNew);
    Notify(hwnd, TVN_ITEMEXPANDEDA, &nm.hdr);
  }
  return true;
}

bool Select(HWND hwnd, TreeState& s, Node* n, UINT cause);

// A collapse that hides the caret moves it to the collapsed item.
bool ExpandAndKeepCaret(HWND hwnd, TreeState& s, Node* n, UINT action, bool by_user) {
  bool done = Expand(hwnd, s, n, action, by_user);
  n = Find(s, HandleOf(n));
  // Only a finished collapse with the caret strictly below `n` moves the caret. Otherwise it would
  // sit on an item without a row, and the arrow keys would start from the top again.
  if (done && n != nullptr && !Expanded(n) && s.caret != nullptr && s.caret != n &&
      IsAncestor(n, s.caret)) {
    Select(hwnd, s, n, by_user ? TVC_BYMOUSE : TVC_UNKNOWN);
  }
  return done;
}

void ShowItem(HWND hwnd, TreeState& s, Node* n) {
  std::vector<Node*> chain;
  // Collected from the nearest ancestor outwards, leaving out the root, then walked backwards so
  // that the outermost is expanded first.
  for (Node* p = n->parent; p != nullptr && p->parent != nullptr; p = p->parent) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // Counts as expansion by message, so the parent hears of it only the first time. If it
    // refuses, the item keeps no row and ScrollToRow does nothing.
    if (!Expanded(*it)) Expand(hwnd, s, *it, TVE_EXPAND, false);
  }
  if (Find(s, HandleOf(n)) == nullptr) return;
  std::vector<Node*> rows = VisibleRows(s);
  ScrollToRow(hwnd, s, RowOf(rows, n));
  Refresh(hwnd, s);
}

// Makes `n` (null: none) the caret, with TVN_SELCHANGINGA (which the parent
// may refuse) and TVN_SELCHANGEDA.
bool Select(HWND hwnd, TreeState& s, Node* n, UINT cause) {
  // Selecting the caret again sends no notification; it only brings the item into view.
  if (n == s.caret) {
    if (n != nullptr) ShowItem(hwnd, s, n);
    return true;
  }
  // The id is kept because the handler of TVN_SELCHANGING may delete the item about to be
  // selected. In that case the selection is given up below.
  uintptr_t new_id = n != nullptr ? n->id : 0;
  NMTREEVIEWA nm;
  nm.action = cause;
  Describe(s.caret, &nm.itemOld);
  Describe(n, &nm.itemNew);
  if (Notify(hwnd, TVN_SELCHANGINGA, &nm.hdr) != 0) return false;
  n = new_id != 0 ? Find(s, reinterpret_cast<HTREEITEM>(new_id)) : nullptr;
  if (new_id != 0 && n == nullptr) return false;
  // Done only after the parent has agreed, and on the caret as it is now, since the handler may
  // have moved or deleted the earlier one.
  if (s.caret != nullptr) s.caret->state &= ~TVIS_SELECTED;
  s.caret = n;
  if (n != nullptr) {
    // The flag and the pointer change together: painting highlights by the flag, while keys and
    // the focus rectangle go by the pointer.
    n->state |= TVIS_SELECTED;
    ShowItem(hwnd, s, n);
  }
  Refresh(hwnd, s);
  // Described again so that TVN_SELCHANGED reports the caret with TVIS_SELECTED set, after
  // ShowItem may have sent notifications of its own.
  Describe(s.caret, &nm.itemNew);
  Notify(hwnd, TVN_SELCHANGEDA, &nm.hdr);
  return true;
}

// Lists children before their parent and leaves out the root. It gives ids and not pointers, so
// the list can still be used after handlers have deleted some of the items.
void CollectSubtree(Node* n, std::vector<uintptr_t>* out) {
  for (auto& k : n->kids) CollectSubtree(k.get(), out);
  if (n->parent != nullptr) out->push_back(n->id);
}

// Deletes `n` and its descendants (the invisible root: every item).
bool Delete(HWND hwnd, TreeState& s, Node* n, bool notify_selection) {
  uintptr_t id = n->id;
  bool all = n->parent == nullptr;
  // Window destruction passes false for `notify_selection`: the items are still announced one by
  // one, but no new caret is chosen among items about to go.
  if (notify_selection && s.caret != nullptr && IsAncestor(n, s.caret)) {
    // The caret goes to the next sibling, else the previous one, else the
    // parent, before the items go.
    Node* next = nullptr;
    // When every item goes, `next` stays null and the selection changes to none.
    if (!all) {
      next = NextSibling(n);
      if (next == nullptr) next = PrevSibling(n);
      if (next == nullptr && n->parent->parent != nullptr) next = n->parent;
    }
    Select(hwnd, s, next, TVC_UNKNOWN);
    if (s.caret != nullptr && IsAncestor(n, s.caret)) {
      // The parent refused; the caret goes regardless, the item is going.
      s.caret->state &= ~TVIS_SELECTED;
      s.caret = nullptr;
    }
    // If a handler has already deleted the item, the work is done and this counts as success. The
    // root is not in the table, so it must not be looked up.
    if (!all && (n = Find(s, reinterpret_cast<HTREEITEM>(id))) == nullptr) return true;
  }
  std::vector<uintptr_t> doomed;
  CollectSubtree(n, &doomed);
  // Each item is announced while it still exists, children first, so the parent can use its handle
  // and param to free what belongs to it. An item that an earlier handler deleted is skipped.
  for (uintptr_t d : doomed) {
    Node* dn = Find(s, reinterpret_cast<HTREEITEM>(d));
    if (dn == nullptr) continue;
    NMTREEVIEWA nm;
    Describe(dn, &nm.itemOld);
    Notify(hwnd, TVN_DELETEITEMA, &nm.hdr);
  }
  if (!all && (n = Find(s, reinterpret_cast<HTREEITEM>(id))) == nullptr) return true;
  // Collected a second time because handlers may have added or removed items below `n`. The table
  // has to lose exactly the nodes that are destroyed next.
  std::vector<uintptr_t> gone;
  CollectSubtree(n, &gone);
  for (uintptr_t d : gone) s.by_id.erase(d);
  // Reads the caret's id, so it has to come before the nodes are destroyed below.
  if (s.caret != nullptr && s.by_id.find(s.caret->id) == s.by_id.end()) s.caret = nullptr;
  if (all) {
    s.root.kids.clear();
  } else {
    auto& k = n->parent->kids;
    // Destroys the node and everything under it, so `n` may not be used after this.
    k.erase(std::remove_if(k.begin(), k.end(), [n](const auto& p) { return p.get() == n; }),
            k.end());
  }
  Refresh(hwnd, s);
  return true;
}

// Compares byte by byte without regard to case, and a text that is the start of another sorts
// first: "ab" before "abc". The casts keep bytes above 127 from reaching tolower as negative
// numbers, which it does not accept.
int CompareText(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Copies only the fields named in the mask. State is left to Insert and SetItem, which follow
// different rules for it.
void ApplyFields(Node* n, const TVITEMA& item) {
  if (item.mask & TVIF_TEXT) {
    // LPSTR_TEXTCALLBACKA is a marker and not a string, so it is tested before the text is read.
    // Null text becomes an empty string.
    n->text_callback = item.pszText == LPSTR_TEXTCALLBACKA;
    n->text = n->text_callback || item.pszText == nullptr ? std::string() : item.pszText;
  }
  if (item.mask & TVIF_IMAGE) n->image = item.iImage;
  if (item.mask & TVIF_SELECTEDIMAGE) n->selected_image = item.iSelectedImage;
  if (item.mask & TVIF_PARAM) n->param = item.lParam;
  if (item.mask & TVIF_CHILDREN) {
    // Any count but the callback value is stored as 0 or 1, so 5 becomes 1 and no caller's number
    // can be taken for kChildrenAuto.
    n->children =
        item.cChildren == I_CHILDRENCALLBACK ? I_CHILDRENCALLBACK : (item.cChildren != 0 ? 1 : 0);
  }
}

HTREEITEM Insert(HWND hwnd, TreeState& s, const TVINSERTSTRUCTA* ins) {
  if (ins == nullptr) return nullptr;
  Node* parent = &s.root;
  if (ins->hParent != nullptr && ins->hParent != TVI_ROOT) {
    // A parent handle that is not found fails the insertion, while null and TVI_ROOT both mean the
    // top level.
    parent = Find(s, ins->hParent);
    if (parent == nullptr) return nullptr;
  }
  auto node = std::make_unique<Node>();
  node->id = s.next_id++;
  // Set before the position is chosen: HandleOf gives null for a node without a parent, and sorted
  // insertion may ask for this node's text by handle.
  node->parent = parent;
  ApplyFields(node.get(), ins->item);
  if (ins->item.mask & TVIF_STATE) {
    // Selection and expansion are the tree's to set.
    UINT mask = ins->item.stateMask & ~(TVIS_SELECTED | TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    node->state = ins->item.state & mask;
  }
  auto& k = parent->kids;
  size_t at = k.size();
  HTREEITEM after = ins->hInsertAfter;
  if (after == TVI_FIRST) {
    at = 0;
  } else if (after == TVI_SORT) {
    // The new item goes after all that sort before it or equal to it, so equal texts stay in order
    // of insertion. The search stops at the first larger text and so expects the siblings to be
    // sorted already.
    std::string text = TextOf(hwnd, node.get());
    at = 0;
    while (at < k.size() && CompareText(TextOf(hwnd, k[at].get()), text) <= 0) ++at;
  } else if (after != TVI_LAST && after != nullptr) {
    Node* sibling = Find(s, after);
    // A sibling that does not exist fails the insertion. The new node is freed on return, and its
    // id is simply skipped.
    if (sibling == nullptr) return nullptr;
    // An item of another parent: the new one goes last.
    if (sibling->parent == parent) at = static_cast<size_t>(IndexInParent(sibling)) + 1;
  }
  // Taken before the move below, which leaves `node` empty.
  Node* raw = node.get();
  k.insert(k.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
  s.by_id[raw->id] = raw;
  Refresh(hwnd, s);
  return HandleOf(raw);
}

BOOL GetItem(HWND hwnd, TreeState& s, TVITEMA* item) {
  if (item == nullptr) return FALSE;
  Node* n = Find(s, item->hItem);
  if (n == nullptr) return FALSE;
  if (item->mask & TVIF_TEXT) {
    if (item->pszText != nullptr && item->cchTextMax > 0) {
      std::string text = TextOf(hwnd, n);
      // Room is kept for the terminator: with cchTextMax 5, "Folder" comes back as "Fold".
      size_t copy = std::min(text.size(), static_cast<size_t>(item->cchTextMax - 1));
      std::memcpy(item->pszText, text.data(), copy);
      item->pszText[copy] = '\0';
    }
  }
  // Images come back as stored, so a callback item returns I_IMAGECALLBACK and the parent is not
  // asked.
  if (item->mask & TVIF_IMAGE) item->iImage = n->image;
  if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = n->selected_image;
  if (item->mask & TVIF_PARAM) item->lParam = n->param;
  if (item->mask & TVIF_STATE) item->state = n->state & item->stateMask;
  if (item->mask & TVIF_CHILDREN) {
    // The internal kChildrenAuto is not shown to the caller; it is turned into 0 or 1 from the
    // real children.
    item->cChildren = n->children == kChildrenAuto ? (n->kids.empty() ? 0 : 1) : n->children;
  }
  return TRUE;
}

BOOL SetItem(HWND hwnd, TreeState& s, const TVITEMA* item) {
  if (item == nullptr) return FALSE;
  Node* n = Find(s, item->hItem);
  if (n == nullptr) return FALSE;
  ApplyFields(n, *item);
  if (item->mask & TVIF_STATE) {
    // The caret is TVM_SELECTITEM's; TVIS_SELECTED here only changes the look.
    n->state = (n->state & ~item->stateMask) | (item->state & item->stateMask);
    // The caret cannot lose its flag this way, so it stays highlighted.
    if (s.caret == n) n->state |= TVIS_SELECTED;
  }
  Refresh(hwnd, s);
  return TRUE;
}

Node* NextItem(TreeState& s, UINT relation, Node* n) {
  std::vector<Node*> rows;
  // These relations work without a starting item; the ones in the second switch need one and give
  // null otherwise.
  switch (relation) {
    case TVGN_ROOT:
      return s.root.kids.empty() ? nullptr : s.root.kids.front().get();
    case TVGN_CARET:
      return s.caret;
    case TVGN_DROPHILITE:
      return nullptr;
    case TVGN_FIRSTVISIBLE:
      rows = VisibleRows(s);
      return s.top < static_cast<int>(rows.size()) ? rows[s.top] : nullptr;
    case TVGN_LASTVISIBLE:
      rows = VisibleRows(s);
      // The last item that has a row, even if it is scrolled out of the window.
      return rows.empty() ? nullptr : rows.back();
    case TVGN_CHILD:
      if (n == nullptr) n = &s.root;
      return n->kids.empty() ? nullptr : n->kids.front().get();
    default:
      break;
  }
  if (n == nullptr) return nullptr;
  switch (relation) {
    case TVGN_NEXT:
      return NextSibling(n);
    case TVGN_PREVIOUS:
      return PrevSibling(n);
    case TVGN_PARENT:
      // A top-level item reports no parent, which keeps the invisible root out of callers' hands.
      return n->parent == &s.root ? nullptr : n->parent;
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      rows = VisibleRows(s);
      int row = RowOf(rows, n);
      // An item under a collapsed ancestor has no row, so it has no visible neighbours either.
      if (row < 0) return nullptr;
      row += relation == TVGN_NEXTVISIBLE ? 1 : -1;
      return row >= 0 && row < static_cast<int>(rows.size()) ? rows[row] : nullptr;
    }
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Hit testing.

Node* HitTest(HWND hwnd, TreeState& s, POINT pt, UINT* flags) {
  RECT rc = Client(hwnd);
  UINT f = 0;
  // Outside the client area the flags can combine, such as above and to the left, and no item is
  // returned.
  if (pt.y < rc.top) f |= TVHT_ABOVE;
  if (pt.y >= rc.bottom) f |= TVHT_BELOW;
  if (pt.x < rc.left) f |= TVHT_TOLEFT;
  if (pt.x >= rc.right) f |= TVHT_TORIGHT;
  Node* hit = nullptr;
  if (f == 0) {
    std::vector<Node*> rows = VisibleRows(s);
    // With top 3 and a height of 18, y 40 lies in the third line shown, which is row 5.
    int row = s.top + pt.y / std::max(1, s.item_height);
    if (row >= static_cast<int>(rows.size())) {
      f = TVHT_NOWHERE;
    } else {
      hit = rows[row];
      RowLayout l = WithDC(hwnd, s, [&](HDC dc) { return Layout(hwnd, s, hit, row, dc); });
      int button_left = l.level_x - s.indent;
      // The parts are tested from right to left, so mostly a left edge is enough. A point past the
      // label still returns the item; the flags tell how near it was.
      if (pt.x >= l.label.right) {
        f = TVHT_ONITEMRIGHT;
      } else if (pt.x >= l.label.left) {
        f = TVHT_ONITEMLABEL;
      } else if ((l.image_x >= 0 && pt.x >= l.image_x) ||
                 (pt.x >= l.level_x && (l.state_x < 0 || pt.x < l.state_x))) {
        f = TVHT_ONITEMICON;  // the image, or the gap before the label
      } else if (l.state_x >= 0 && pt.x >= l.state_x) {
        f = TVHT_ONITEMSTATEICON;
      } else if (l.has_button_cell && pt.x >= button_left && pt.x < l.level_x &&
                 (WindowStyle(hwnd) & TVS_HASBUTTONS) && HasChildren(hwnd, hit)) {
        // Comes this late so that a callback item is asked about its children only when the point
        // is in its button cell. Without children the cell counts as indent.
        f = TVHT_ONITEMBUTTON;
      } else {
        f = TVHT_ONITEMINDENT;
      }
    }
  }
  if (flags != nullptr) *flags = f;
  return hit;
}

// ---------------------------------------------------------------------------
// Painting.

void DottedLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
  // Dots go where x and y are both even or both odd, so pieces drawn row by row join without a
  // break in the pattern. At x 10 a line from y 5 has its first dot at 6. The end point is not
  // drawn.
  if (x0 == x1) {
    for (int y = y0 + ((y0 ^ x0) & 1); y < y1; y += 2) SetPixel(dc, x0, y, color);
  } else {
    for (int x = x0 + ((x0 ^ y0) & 1); x < x1; x += 2) SetPixel(dc, x, y0, color);
  }
}

void PaintButton(HDC dc, int cx, int cy, bool expanded) {
  int half = kButtonSize / 2;
  RECT box{cx - half, cy - half, cx + half + 1, cy + half + 1};
  // Blanks the dotted lines that cross the cell, so Paint has to draw the button after the lines.
  FillSolid(dc, box, GetSysColor(COLOR_WINDOW));
  HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_GRAYTEXT));
  FrameRect(dc, &box, frame);
  DeleteObject(frame);
  COLORREF sign = GetSysColor(COLOR_WINDOWTEXT);
  DrawLine(dc, cx - 2, cy, cx + 3, cy, sign);
  if (!expanded) DrawLine(dc, cx, cy - 2, cx, cy + 3, sign);
}

void Paint(HWND hwnd, TreeState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc = Client(hwnd);
  // Fills the whole client area, since WM_ERASEBKGND reports the background as done without
  // drawing it.
  FillSolid(dc, rc, GetSysColor(COLOR_WINDOW));
  HGDIOBJ old_font = SelectObject(dc, ControlFont(s.font));
  SetBkMode(dc, TRANSPARENT);
  DWORD style = WindowStyle(hwnd);
  bool enabled = IsEnabled(hwnd);
  bool lines = (style & TVS_HASLINES) && !(style & TVS_FULLROWSELECT);
  bool buttons = (style & TVS_HASBUTTONS) != 0;
  bool show_selection = s.focus || (style & TVS_SHOWSELALWAYS);
  COLORREF line_color = GetSysColor(COLOR_GRAYTEXT);
  std::vector<Node*> rows = VisibleRows(s);
  // One row more than fits whole, for the partly shown one at the bottom edge.
  int page = PageRows(hwnd, s) + 1;
  for (int row = s.top; row < static_cast<int>(rows.size()) && row < s.top + page; ++row) {
    Node* n = rows[row];
    RowLayout l = Layout(hwnd, s, n, row, dc);
    int mid = l.y + s.item_height / 2;
    // The middle of the button cell: level_x 38 and indent 19 give 38 - 19 + 9 = 28.
    int cell_mid = l.level_x - s.indent + s.indent / 2;
    if (lines && l.has_button_cell) {
      // The line to this item, and on down to its next sibling.
      bool first_root = n->parent == &s.root && IndexInParent(n) == 0;
      // The first top-level item has nothing above it, so its line starts at the middle. The last
      // sibling's line ends at the middle.
      DottedLine(dc, cell_mid, first_root ? mid : l.y, cell_mid,
                 NextSibling(n) != nullptr ? l.y + s.item_height : mid + 1, line_color);
      DottedLine(dc, cell_mid, mid, l.level_x, mid, line_color);
      // The lines of the ancestors that have siblings below.
      int x = cell_mid - s.indent;
      // Climbs one ancestor at a time while x moves one indent to the left, which keeps x in the
      // middle of that ancestor's own cell.
      for (Node* p = n->parent; p != nullptr && p->parent != nullptr; p = p->parent) {
        bool shows_cell = Depth(p) > 0 || RootLines(hwnd);
        if (shows_cell && NextSibling(p) != nullptr) {
          DottedLine(dc, x, l.y, x, l.y + s.item_height, line_color);
        }
        x -= s.indent;
      }
    }
    if (buttons && l.has_button_cell && HasChildren(hwnd, n)) {
      PaintButton(dc, cell_mid, mid, Expanded(n));
    }
    if (l.state_x >= 0) {
      int index = static_cast<int>((n->state & TVIS_STATEIMAGEMASK) >> 12);
      ImageList_Draw(s.state_images, index, dc, l.state_x, mid - ImageHeight(s.state_images) / 2,
                     ILD_TRANSPARENT);
    }
    bool selected = (n->state & (TVIS_SELECTED | TVIS_DROPHILITED)) != 0;
    if (l.image_x >= 0) {
      // A drop-highlighted item keeps its normal image; only TVIS_SELECTED picks the selected one.
      int image = ImageOf(hwnd, n, (n->state & TVIS_SELECTED) != 0);
      UINT how = (n->state & TVIS_CUT) ? ILD_BLEND50 : ILD_TRANSPARENT;
      // A negative index draws nothing, though Layout has kept the space.
      if (image >= 0) {
        ImageList_Draw(s.normal, image, dc, l.image_x, mid - ImageHeight(s.normal) / 2, how);
      }
    }
    RECT label = l.label;
    RECT highlight = label;
    if (style & TVS_FULLROWSELECT) highlight = RECT{rc.left, l.y, rc.right, l.y + s.item_height};
    COLORREF text = enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
    if (selected && show_selection) {
      // With the focus, or as drop target, the row gets highlight colours. A selection shown only
      // because of TVS_SHOWSELALWAYS gets the button face and keeps its normal text colour.
      bool active = s.focus || (n->state & TVIS_DROPHILITED);
      FillSolid(dc, highlight, GetSysColor(active ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
      if (active) text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    SetTextColor(dc, text);
    std::string t = TextOf(hwnd, n);
    RECT tr = label;
    tr.left += kLabelPad;
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &tr,
              DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_LEFT);
    if (s.focus && n == s.caret) DrawFocusRect(dc, &highlight);
  }
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

// ---------------------------------------------------------------------------
// Input.

void ExpandAll(HWND hwnd, TreeState& s, Node* n) {
  uintptr_t id = n->id;
  if (HasChildren(hwnd, n)) Expand(hwnd, s, n, TVE_EXPAND, true);
  // The item may be gone after its notifications. If the parent merely refused, the walk still
  // goes on to the children.
  n = Find(s, reinterpret_cast<HTREEITEM>(id));
  if (n == nullptr) return;
  // Read after the expansion, so children the parent added in answer to it are included. Ids are
  // copied because handlers may change `kids` during the loop.
  std::vector<uintptr_t> kids;
  for (auto& k : n->kids) kids.push_back(k->id);
  for (uintptr_t k : kids) {
    if (Node* kn = Find(s, reinterpret_cast<HTREEITEM>(k))) ExpandAll(hwnd, s, kn);
  }
}

void KeyDown(HWND hwnd, TreeState& s, WPARAM key) {
  NMTVKEYDOWN kd;
  kd.wVKey = static_cast<WORD>(key);
  Notify(hwnd, TVN_KEYDOWN, &kd.hdr);
  if (key == VK_RETURN) {
    NotifyCode(hwnd, NM_RETURN);
    return;
  }
  // Collected after TVN_KEYDOWN, so changes made by its handler count. The handler's result does
  // not stop the key.
  std::vector<Node*> rows = VisibleRows(s);
  if (rows.empty()) return;
  Node* c = s.caret;
  int row = c != nullptr ? RowOf(rows, c) : -1;
  int last = static_cast<int>(rows.size()) - 1;
  // One row less than a page, so a row of the old view remains for orientation: a page of 10 moves
  // 9.
  int page = std::max(1, PageRows(hwnd, s) - 1);
  auto go = [&](int to) { Select(hwnd, s, rows[std::clamp(to, 0, last)], TVC_BYKEYBOARD); };
  // Without a caret that has a row there is nothing to move from, so a navigation key picks the
  // first row, or End the last.
  if (c == nullptr || row < 0) {
    switch (key) {
      case VK_UP:
      case VK_DOWN:
      case VK_HOME:
      case VK_END:
      case VK_PRIOR:
      case VK_NEXT:
      case VK_LEFT:
      case VK_RIGHT:
        go(key == VK_END ? last : 0);
        break;
      default:
        break;
    }
    return;
  }
  switch (key) {
    case VK_UP:
      go(row - 1);
      break;
    case VK_DOWN:
      go(row + 1);
      break;
    case VK_HOME:
      go(0);
      break;
    case VK_END:
      go(last);
      break;
    case VK_PRIOR:
      go(row - page);
      break;
    case VK_NEXT:
      go(row + page);
      break;
    case VK_LEFT:
      // Left first collapses and only then goes up to the parent. Plain Expand will do here and
      // for minus, because the caret is the collapsed item and cannot become hidden.
      if (Expanded(c) && HasChildren(hwnd, c)) {
        Expand(hwnd, s, c, TVE_COLLAPSE, true);
      } else if (c->parent != &s.root) {
        Select(hwnd, s, c->parent, TVC_BYKEYBOARD);
      }
      break;
    case VK_RIGHT:
      if (!HasChildren(hwnd, c)) break;
      // Right works in two steps: the first press expands, the next goes to the first child.
      if (!Expanded(c)) {
        Expand(hwnd, s, c, TVE_EXPAND, true);
      } else if (!c->kids.empty()) {
        Select(hwnd, s, c->kids.front().get(), TVC_BYKEYBOARD);
      }
      break;
    case VK_ADD:
      Expand(hwnd, s, c, TVE_EXPAND, true);
      break;
    case VK_SUBTRACT:
      Expand(hwnd, s, c, TVE_COLLAPSE, true);
      break;
    case VK_MULTIPLY:
      ExpandAll(hwnd, s, c);
      break;
    default:
      break;
  }
}

// A letter: the next visible item whose text begins with it.
void CharSearch(HWND hwnd, TreeState& s, char ch) {
  std::vector<Node*> rows = VisibleRows(s);
  // Enter, Tab, Escape and space also arrive as characters and are not searched for.
  if (rows.empty() || static_cast<unsigned char>(ch) <= ' ') return;
  int start = s.caret != nullptr ? RowOf(rows, s.caret) : -1;
  int count = static_cast<int>(rows.size());
  for (int i = 1; i <= count; ++i) {
    // Begins after the caret and wraps round. With caret row 2 of 5 the order is 3, 4, 0, 1, 2, so
    // the caret's own row comes last. Without a caret, start is -1 and the search begins at row 0.
    Node* n = rows[(start + i + count) % count];
    std::string t = TextOf(hwnd, n);
    if (!t.empty() && std::tolower(static_cast<unsigned char>(t[0])) ==
                          std::tolower(static_cast<unsigned char>(ch))) {
      Select(hwnd, s, n, TVC_BYKEYBOARD);
      return;
    }
  }
}

// The macros keep the sign, which matters because with the mouse captured a release can come from
// left of or above the window.
POINT PointOf(LPARAM lparam) { return POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}; }

bool OnItem(HWND hwnd, UINT flags) {
  // TVHT_ONITEM covers image, label and state image. The button is in neither test, so a click on
  // it does not select the item.
  if (flags & TVHT_ONITEM) return true;
  return (WindowStyle(hwnd) & TVS_FULLROWSELECT) &&
         (flags & (TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT));
}

void Scroll(HWND hwnd, TreeState& s, int bar, UINT code, int thumb) {
  bool vertical = bar == SB_VERT;
  int line = vertical ? 1 : 8;
  int page = vertical ? PageRows(hwnd, s) : static_cast<int>(Client(hwnd).right);
  // Refers to the position itself, so one switch serves both directions: rows when vertical,
  // pixels when horizontal.
  int& pos = vertical ? s.top : s.x_scroll;
  switch (code) {
    case SB_LINEUP:
      pos -= line;
      break;
    case SB_LINEDOWN:
      pos += line;
      break;
    case SB_PAGEUP:
      pos -= page;
      break;
    case SB_PAGEDOWN:
      pos += page;
      break;
    case SB_TOP:
      pos = 0;
      break;
    case SB_BOTTOM:
      // Farther than a list is expected to reach; the clamping in UpdateScrollBars brings it back
      // to the real end.
      pos = 1 << 20;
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

LRESULT TreeProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  TreeState* s = ControlStateFor<TreeState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_CREATE:
      MeasureItemHeight(hwnd, *s);
      return 0;
    case WM_DESTROY:
      // Announces every item so the parent can free its data, without moving the selection.
      Delete(hwnd, *s, &s->root, false);
      return 0;
    case WM_SETFONT:
      // The handle is kept as given and nothing here deletes it. The row height depends on it and
      // is measured again.
      s->font = reinterpret_cast<HFONT>(wparam);
      MeasureItemHeight(hwnd, *s);
      if (LOWORD(lparam)) Refresh(hwnd, *s);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
    case WM_STYLECHANGED:
      Refresh(hwnd, *s);
      return 0;
    case WM_GETDLGCODE:
      // Tells a dialog to leave arrow keys and characters to the tree; it would otherwise use them
      // to move between controls.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyCode(hwnd, NM_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyCode(hwnd, NM_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      UINT flags = 0;
      Node* hit = HitTest(hwnd, *s, PointOf(lparam), &flags);
      // The button acts on the press, while selection waits for the release.
      if (hit != nullptr && (flags & TVHT_ONITEMBUTTON)) {
        ExpandAndKeepCaret(hwnd, *s, hit, TVE_TOGGLE, true);
      }
      s->left_pending = true;
      // With capture the release reaches this window even if the mouse has left it by then.
      SetCapture(hwnd);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!s->left_pending) return 0;
      // Cleared at once so that each press gives at most one click. A release without a press,
      // such as the one after a double click, is ignored above.
      s->left_pending = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      // The parent sees the click before the selection moves, and may keep it.
      if (NotifyCode(hwnd, NM_CLICK) != 0) return 0;
      UINT flags = 0;
      // Tested after the notification, as its handler may have changed the rows, and at the point
      // of release, not of the press.
      Node* hit = HitTest(hwnd, *s, PointOf(lparam), &flags);
      if (hit != nullptr && OnItem(hwnd, flags)) Select(hwnd, *s, hit, TVC_BYMOUSE);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the mouse, so the click is dropped.
      s->left_pending = false;
      return 0;
    case WM_LBUTTONDBLCLK: {
      UINT flags = 0;
      Node* hit = HitTest(hwnd, *s, PointOf(lparam), &flags);
      // On the button a double click is one more toggle, so quick clicks each count, and NM_DBLCLK
      // is not sent.
      if (hit != nullptr && (flags & TVHT_ONITEMBUTTON)) {
        ExpandAndKeepCaret(hwnd, *s, hit, TVE_TOGGLE, true);
        return 0;
      }
      uintptr_t id = hit != nullptr ? hit->id : 0;
      // A parent that handles the double click keeps the item as it is.
      if (NotifyCode(hwnd, NM_DBLCLK) != 0) return 0;
      hit = id != 0 ? Find(*s, reinterpret_cast<HTREEITEM>(id)) : nullptr;
      if (hit != nullptr && OnItem(hwnd, flags)) {
        ExpandAndKeepCaret(hwnd, *s, hit, TVE_TOGGLE, true);
      }
      return 0;
    }
    case WM_RBUTTONDOWN:
      if (GetFocus() != hwnd) SetFocus(hwnd);
      s->right_pending = true;
      return 0;
    case WM_RBUTTONUP: {
      if (!s->right_pending) return 0;
      s->right_pending = false;
      if (NotifyCode(hwnd, NM_RCLICK) != 0) return 0;
      POINT pt = PointOf(lparam);
      // WM_CONTEXTMENU carries screen coordinates. The tree does not handle it, so DefWindowProcA
      // passes it on to the parent.
      ClientToScreen(hwnd, &pt);
      SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                   MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
      return 0;
    }
    case WM_RBUTTONDBLCLK:
      NotifyCode(hwnd, NM_RDBLCLK);
      return 0;
    case WM_KEYDOWN:
      KeyDown(hwnd, *s, wparam);
      return 0;
    case WM_CHAR:
      CharSearch(hwnd, *s, static_cast<char>(wparam & 0xFF));
      return 0;
    case WM_MOUSEWHEEL: {
      // The high word is signed: one notch forward is 120 and moves up 3 rows, one back is -120
      // and moves down 3.
      int delta = static_cast<SHORT>(HIWORD(wparam));
      s->top = std::max(0, s->top - 3 * delta / 120);
      Refresh(hwnd, *s);
      return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
      SCROLLINFO info;
      // The thumb position in the message has only 16 bits, so the full value is read from the
      // scroll bar.
      info.fMask = SIF_TRACKPOS;
      int bar = msg == WM_VSCROLL ? SB_VERT : SB_HORZ;
      GetScrollInfo(hwnd, bar, &info);
      Scroll(hwnd, *s, bar, LOWORD(wparam), info.nTrackPos);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the erasing is done, since Paint fills the background itself; this avoids flicker.
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;

    case TVM_INSERTITEMA:
      return reinterpret_cast<LRESULT>(
          Insert(hwnd, *s, reinterpret_cast<const TVINSERTSTRUCTA*>(lparam)));
    case TVM_DELETEITEM: {
      auto item = reinterpret_cast<HTREEITEM>(lparam);
      if (item == nullptr || item == TVI_ROOT) return Delete(hwnd, *s, &s->root, true);
      Node* n = Find(*s, item);
      return n != nullptr && Delete(hwnd, *s, n, true) ? TRUE : FALSE;
    }
    case TVM_EXPAND: {
      Node* n = Find(*s, reinterpret_cast<HTREEITEM>(lparam));
      if (n == nullptr) return FALSE;
      return ExpandAndKeepCaret(hwnd, *s, n, static_cast<UINT>(wparam), false) ? TRUE : FALSE;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (r == nullptr) return FALSE;
      // The item comes in the rectangle's first bytes.
      uintptr_t raw = 0;
      // The rectangle holds a handle on entry and is the output on return, so the handle is copied
      // out before anything is written.
      std::memcpy(&raw, static_cast<const void*>(r), sizeof(raw));
      Node* n = Find(*s, reinterpret_cast<HTREEITEM>(raw));
      if (n == nullptr) return FALSE;
      std::vector<Node*> rows = VisibleRows(*s);
      int row = RowOf(rows, n);
      // Fails only for items under a collapsed ancestor. One scrolled out of the window still gets
      // a rectangle, which lies outside the client area.
      if (row < 0) return FALSE;
      RowLayout l = WithDC(hwnd, *s, [&](HDC dc) { return Layout(hwnd, *s, n, row, dc); });
      if (wparam) {
        *r = l.label;
      } else {
        RECT rc = Client(hwnd);
        *r = RECT{rc.left, l.y, rc.right, l.y + s->item_height};
      }
      return TRUE;
    }
    case TVM_GETCOUNT:
      // Counts collapsed and hidden items too; the root is not in the table.
      return static_cast<LRESULT>(s->by_id.size());
    case TVM_GETINDENT:
      return s->indent;
    case TVM_SETINDENT:
      // An indent may not be narrower than an image with its gap: 16-pixel images make the least
      // value 19.
      s->indent = std::max(static_cast<int>(wparam), ImageWidth(s->normal) + 3);
      Refresh(hwnd, *s);
      return 0;
    case TVM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(wparam == TVSIL_STATE ? s->state_images : s->normal);
    case TVM_SETIMAGELIST: {
      HIMAGELIST* slot = wparam == TVSIL_STATE    ? &s->state_images
                         : wparam == TVSIL_NORMAL ? &s->normal
                                                  : nullptr;
      if (slot == nullptr) return 0;
      // The previous list goes back to the caller and is not destroyed here.
      HIMAGELIST old = *slot;
      *slot = reinterpret_cast<HIMAGELIST>(lparam);
      MeasureItemHeight(hwnd, *s);
      Refresh(hwnd, *s);
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: {
      Node* n = nullptr;
      if (lparam != 0) {
        n = Find(*s, reinterpret_cast<HTREEITEM>(lparam));
        // An unknown handle ends here; passed on as null it would be taken for the root by
        // TVGN_CHILD.
        if (n == nullptr) return 0;
      }
      return reinterpret_cast<LRESULT>(HandleOf(NextItem(*s, static_cast<UINT>(wparam), n)));
    }
    case TVM_SELECTITEM: {
      Node* n = nullptr;
      if (lparam != 0) {
        n = Find(*s, reinterpret_cast<HTREEITEM>(lparam));
        if (n == nullptr) return FALSE;
      }
      if (wparam == TVGN_CARET) return Select(hwnd, *s, n, TVC_UNKNOWN) ? TRUE : FALSE;
      if (wparam == TVGN_FIRSTVISIBLE && n != nullptr) {
        // Expands the ancestors first so that the item has a row to put at the top. Near the end
        // clamping wins: of 20 rows with a page of 5, row 18 leaves top at 15.
        ShowItem(hwnd, *s, n);
        std::vector<Node*> rows = VisibleRows(*s);
        s->top = RowOf(rows, n);
        Refresh(hwnd, *s);
        return TRUE;
      }
      return FALSE;
    }
    case TVM_GETITEMA:
      return GetItem(hwnd, *s, reinterpret_cast<TVITEMA*>(lparam));
    case TVM_SETITEMA:
      return SetItem(hwnd, *s, reinterpret_cast<const TVITEMA*>(lparam));
    case TVM_GETVISIBLECOUNT: {
      RECT rc = Client(hwnd);
      // Unlike PageRows this can be 0, when not even one row fits whole.
      return static_cast<LRESULT>((rc.bottom - rc.top) / std::max(1, s->item_height));
    }
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lparam);
      if (info == nullptr) return 0;
      info->hItem = HandleOf(HitTest(hwnd, *s, info->pt, &info->flags));
      return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_SORTCHILDREN: {
      Node* parent = lparam == 0 || reinterpret_cast<HTREEITEM>(lparam) == TVI_ROOT
                         ? &s->root
                         : Find(*s, reinterpret_cast<HTREEITEM>(lparam));
      if (parent == nullptr) return FALSE;
      std::function<void(Node*)> sort = [&](Node* p) {
        // Equal texts keep their order. Only the owning pointers move, so handles and the caret
        // stay valid. Callback texts are asked for at each comparison.
        std::stable_sort(p->kids.begin(), p->kids.end(), [&](const auto& a, const auto& b) {
          return CompareText(TextOf(hwnd, a.get()), TextOf(hwnd, b.get())) < 0;
        });
        if (wparam) {
          for (auto& k : p->kids) sort(k.get());
        }
      };
      sort(parent);
      Refresh(hwnd, *s);
      return TRUE;
    }
    case TVM_ENSUREVISIBLE: {
      Node* n = Find(*s, reinterpret_cast<HTREEITEM>(lparam));
      if (n == nullptr) return FALSE;
      ShowItem(hwnd, *s, n);
      return TRUE;
    }
    case TVM_SETITEMHEIGHT: {
      int old = s->item_height;
      // Read as signed, so -1 as well as 0 returns to the measured height.
      int h = static_cast<int>(static_cast<SHORT>(LOWORD(wparam)));
      // Must be set before MeasureItemHeight, which does nothing while a custom height is in
      // force.
      s->custom_height = h > 0;
      if (h > 0) {
        s->item_height = h;
      } else {
        MeasureItemHeight(hwnd, *s);
      }
      Refresh(hwnd, *s);
      return old;
    }
    case TVM_GETITEMHEIGHT:
      return s->item_height;
    case TVM_GETITEMSTATE: {
      Node* n = Find(*s, reinterpret_cast<HTREEITEM>(wparam));
      return n != nullptr ? static_cast<LRESULT>(n->state & static_cast<UINT>(lparam)) : 0;
    }
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC TreeViewWindowProc() { return TreeProc; }

}  // namespace platform::ui::detail
