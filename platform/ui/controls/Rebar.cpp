// The rebar (REBARCLASSNAMEA): bands in rows, each with a gripper, a label
// and a child window that the rebar moves into the band.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/Rebar.h"
#include "platform/ui/controls/BarCommon.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui::detail {

namespace {

constexpr int kGripperWidth = 9;  // margin, the 3-pixel grip and the gap after it
constexpr int kBandPad = 2;       // around a band's child
constexpr int kRowBorder = 2;     // between rows with RBS_BANDBORDERS

// The fields up to header_set hold what the caller set through Apply, while rect and row are
// results that Layout writes. The text is the band's own copy; the child is just a handle, which
// may stop being a window, hence the IsWindow tests before it is used.
struct Band {
  UINT style = 0;
  COLORREF fore = CLR_DEFAULT;
  COLORREF back = CLR_DEFAULT;
  std::string text;
  int image = -1;
  HWND child = nullptr;
  UINT cx_min = 0;
  UINT cy_min = 0;
  UINT cx = 0;
  UINT id = 0;
  UINT cy_child = 0;
  UINT cy_max = 0;
  UINT cy_integral = 0;
  UINT cx_ideal = 0;
  LPARAM lparam = 0;
  UINT header = 0;
  // Tells an explicit header width of 0 from one never set, which HeaderWidth then measures.
  bool header_set = false;
  RECT rect{};  // laid out, client coordinates
  // Index into RebarState::row_heights. Layout leaves it alone for hidden bands, so test Visible
  // before relying on it.
  int row = 0;
};

// The order of `bands` is both the layout order and the index that messages use. row_heights and
// height describe the last Layout, so a change to bands, styles or font must be followed by
// another one.
struct RebarState {
  std::vector<Band> bands;
  COLORREF back = CLR_DEFAULT;
  COLORREF fore = CLR_DEFAULT;
  HIMAGELIST images = nullptr;
  // Receives the bar's own notifications and those of the children. It starts as the parent and
  // RB_SETPARENT can replace it.
  HWND notify = nullptr;
  HFONT font = nullptr;
  std::vector<int> row_heights;
  int height = 0;
  bool laying_out = false;
};

bool Visible(const Band& b) { return (b.style & RBBS_HIDDEN) == 0; }

int VisibleCount(const RebarState& s) {
  return static_cast<int>(std::count_if(s.bands.begin(), s.bands.end(), Visible));
}

// RBBS_NOGRIPPER wins over RBBS_GRIPPERALWAYS. Otherwise the answer depends on the other bands:
// hiding one of two takes the gripper from the one left, and its measured header shrinks with it.
bool HasGripper(const RebarState& s, const Band& b) {
  if (b.style & RBBS_NOGRIPPER) return false;
  if (b.style & RBBS_GRIPPERALWAYS) return true;
  return !(b.style & RBBS_FIXEDSIZE) && VisibleCount(s) > 1;
}

// Layout places the child with this width and Paint ends the label at it, so both must get the
// same answer. With a gripper and a label 30 pixels wide it is 9 + 30 + 4 = 43.
int HeaderWidth(HWND hwnd, const RebarState& s, const Band& b) {
  if (b.header_set) return static_cast<int>(b.header);
  int w = HasGripper(s, b) ? kGripperWidth : kBandPad;
  if (!b.text.empty()) {
    HDC dc = GetDC(hwnd);
    // Measuring needs the font that Paint draws with, or the label would not match its space.
    HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
    w += TextWidth(dc, b.text.c_str(), b.text.size()) + 4;
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
  }
  return w;
}

// A cy_min of 22 gives 26; with RBBS_VARIABLEHEIGHT and a cy_child of 30 it gives 34. Layout takes
// the same padding off again to get the child's height.
int BandHeight(const Band& b) {
  int child = static_cast<int>(b.cy_min);
  if ((b.style & RBBS_VARIABLEHEIGHT) && b.cy_child > b.cy_min)
    child = static_cast<int>(b.cy_child);
  return std::max(child, 0) + 2 * kBandPad;
}

// SendMessageA waits for the receiver, which may send messages back to the bar meanwhile. Layout
// therefore calls this last, when its state is complete and laying_out is cleared.
void Notify(HWND hwnd, RebarState& s, UINT code) {
  NMHDR header{};
  header.hwndFrom = hwnd;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  header.code = code;
  if (s.notify != nullptr)
    SendMessageA(s.notify, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// Lays the bands out in rows across the client width, moves the children
// into their bands and the bar to its height; RBN_HEIGHTCHANGE when the
// height changed.
void Layout(HWND hwnd, RebarState& s) {
  // SetWindowPos below sends WM_SIZE to this same window, which leads back here before the first
  // pass is finished; the flag makes that inner call do nothing.
  if (s.laying_out) return;
  s.laying_out = true;
  RECT rc;
  GetClientRect(hwnd, &rc);
  int width = rc.right;
  DWORD style = WindowStyle(hwnd);
  bool borders = (style & RBS_BANDBORDERS) != 0;
  // Rows: a band starts a new row on RBBS_BREAK or when it does not fit.
  std::vector<std::vector<size_t>> rows;
  int used = 0;
  for (size_t i = 0; i < s.bands.size(); ++i) {
    Band& b = s.bands[i];
    if (!Visible(b)) continue;
    int need = HeaderWidth(hwnd, s, b) + static_cast<int>(b.cx_min) + kBandPad;
    // The test uses the minimum need, while `used` grows by the wished width if that is larger. In
    // 300 pixels, after a band with cx 200, one needing 90 stays in the row even if its cx is 250,
    // but one needing 120 moves to the next.
    if (rows.empty() || (b.style & RBBS_BREAK) || (used + need > width && !rows.back().empty())) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().push_back(i);
    used += std::max(need, static_cast<int>(b.cx));
  }
  s.row_heights.clear();
  int uniform = 0;
  for (const auto& row : rows) {
    int h = 0;
    for (size_t i : row) h = std::max(h, BandHeight(s.bands[i]));
    s.row_heights.push_back(h);
    uniform = std::max(uniform, h);
  }
  // Without RBS_VARHEIGHT every row gets the height of the tallest.
  if (!(style & RBS_VARHEIGHT)) {
    for (int& h : s.row_heights) h = uniform;
  }
  int y = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0 && borders) y += kRowBorder;
    int x = 0;
    const auto& row = rows[r];
    for (size_t k = 0; k < row.size(); ++k) {
      Band& b = s.bands[row[k]];
      int header = HeaderWidth(hwnd, s, b);
      int min_w = header + static_cast<int>(b.cx_min) + kBandPad;
      int w = std::max(min_w, static_cast<int>(b.cx));
      // With 300 pixels and x at 200 the last band is 100 wide whatever its cx says, unless its
      // minimum is larger; then it runs past the edge.
      if (k + 1 == row.size()) w = std::max(min_w, width - x);  // the last takes the rest
      b.rect = RECT{x, y, x + w, y + s.row_heights[r]};
      b.row = static_cast<int>(r);
      x += w + (borders ? kRowBorder : 0);
      if (b.child != nullptr && IsWindow(b.child)) {
        int child_h = BandHeight(b) - 2 * kBandPad;
        // The child is centred in the row: 22 pixels high in a row of 34, it starts 6 below the
        // top.
        int cy = y + (s.row_heights[r] - child_h) / 2;
        int cx = b.rect.left + header;
        // The child gets what lies between header and right padding. A band from 0 to 200 with a
        // header of 43 gives it x 43 and width 155.
        MoveWindow(b.child, cx, cy, std::max(0, static_cast<int>(b.rect.right) - kBandPad - cx),
                   child_h, TRUE);
      }
    }
    y += s.row_heights[r];
  }
  // Hidden bands get an empty rectangle, so RB_GETRECT and Read report no size rather than an old
  // place.
  for (Band& b : s.bands) {
    if (!Visible(b)) b.rect = RECT{};
  }
  int old = s.height;
  s.height = y;
  if (!(style & CCS_NORESIZE)) {
    RECT wr;
    GetWindowRect(hwnd, &wr);
    // SetWindowPos takes the outer height but the rows were measured in client pixels. A window 32
    // high with a client height of 30 adds 2.
    int frame = (wr.bottom - wr.top) - rc.bottom;  // borders of WS_BORDER
    int want = y + frame;
    HWND parent = GetParent(hwnd);
    // An aligned bar goes to the parent's top left corner at the parent's full client width.
    // Otherwise position and width stay, and the window is touched just when its height differs.
    if (!(style & CCS_NOPARENTALIGN) && parent != nullptr) {
      RECT pr;
      GetClientRect(parent, &pr);
      SetWindowPos(hwnd, nullptr, 0, 0, pr.right, want, SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (wr.bottom - wr.top != want) {
      SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, want,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  // This has to be cleared before the repeated Layout below, which would otherwise return at once.
  s.laying_out = false;
  RECT after;
  GetClientRect(hwnd, &after);
  if (after.right != width) {
    // Taking the parent's width changed the rows' room: once more on it.
    Layout(hwnd, s);
    return;
  }
  if (old != s.height) Notify(hwnd, s, RBN_HEIGHTCHANGE);
}

// Copies the fields named in fMask and leaves the rest, so it serves both a fresh band and an
// existing one. It does not lay out; the callers run Layout afterwards, once the band is in the
// list.
void Apply(HWND hwnd, Band& b, const REBARBANDINFOA& info) {
  UINT m = info.fMask;
  if (m & RBBIM_STYLE) b.style = info.fStyle;
  if (m & RBBIM_COLORS) {
    b.fore = info.clrFore;
    b.back = info.clrBack;
  }
  if (m & RBBIM_TEXT) b.text = info.lpText != nullptr ? info.lpText : "";
  if (m & RBBIM_IMAGE) b.image = info.iImage;
  if (m & RBBIM_CHILD) {
    // A replaced child is hidden but not destroyed, and it stays a child window of the bar.
    if (b.child != nullptr && b.child != info.hwndChild && IsWindow(b.child))
      ShowWindow(b.child, SW_HIDE);
    b.child = info.hwndChild;
    // The child must belong to the bar because Layout moves it in the bar's client coordinates and
    // RebarProc forwards the messages it sends to its parent.
    if (b.child != nullptr) SetParent(b.child, hwnd);
  }
  if (m & RBBIM_CHILDSIZE) {
    b.cx_min = info.cxMinChild;
    b.cy_min = info.cyMinChild;
    b.cy_child = info.cyChild;
    b.cy_max = info.cyMaxChild;
    b.cy_integral = info.cyIntegral;
  }
  if (m & RBBIM_SIZE) b.cx = info.cx;
  if (m & RBBIM_ID) b.id = info.wID;
  if (m & RBBIM_IDEALSIZE) b.cx_ideal = info.cxIdeal;
  if (m & RBBIM_LPARAM) b.lparam = info.lParam;
  if (m & RBBIM_HEADERSIZE) {
    b.header = info.cxHeader;
    b.header_set = true;
  }
  // This comes after style and child are both stored, so a change to either takes effect.
  // SW_SHOWNA shows the child without activating it.
  if (b.child != nullptr && IsWindow(b.child))
    ShowWindow(b.child, (b.style & RBBS_HIDDEN) ? SW_HIDE : SW_SHOWNA);
}

void Read(const Band& b, REBARBANDINFOA* info) {
  UINT m = info->fMask;
  if (m & RBBIM_STYLE) info->fStyle = b.style;
  if (m & RBBIM_COLORS) {
    info->clrFore = b.fore;
    info->clrBack = b.back;
  }
  if ((m & RBBIM_TEXT) && info->lpText != nullptr && info->cch > 0) {
    // One place is kept for the terminator: a cch of 8 and a text of 12 characters copies 7.
    size_t n = std::min(b.text.size(), static_cast<size_t>(info->cch - 1));
    b.text.copy(info->lpText, n);
    info->lpText[n] = '\0';
  }
  if (m & RBBIM_IMAGE) info->iImage = b.image;
  if (m & RBBIM_CHILD) info->hwndChild = b.child;
  if (m & RBBIM_CHILDSIZE) {
    info->cxMinChild = b.cx_min;
    info->cyMinChild = b.cy_min;
    info->cyChild = b.cy_child;
    info->cyMaxChild = b.cy_max;
    info->cyIntegral = b.cy_integral;
  }
  // This is the width after layout, not the cx that was set: a last band with cx 100 stretched to
  // 300 reports 300, and a hidden one 0.
  if (m & RBBIM_SIZE) info->cx = static_cast<UINT>(b.rect.right - b.rect.left);
  if (m & RBBIM_ID) info->wID = b.id;
  if (m & RBBIM_IDEALSIZE) info->cxIdeal = b.cx_ideal;
  if (m & RBBIM_LPARAM) info->lParam = b.lparam;
  if (m & RBBIM_HEADERSIZE) info->cxHeader = b.header;
}

COLORREF Resolve(COLORREF c, int sys) {
  return c == CLR_DEFAULT || c == CLR_NONE ? GetSysColor(sys) : c;
}

void Paint(HWND hwnd, RebarState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  FillSolid(dc, rc, Resolve(s.back, COLOR_3DFACE));
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  SetBkMode(dc, TRANSPARENT);
  bool borders = (WindowStyle(hwnd) & RBS_BANDBORDERS) != 0;
  for (const Band& b : s.bands) {
    if (!Visible(b)) continue;
    // A band with CLR_DEFAULT takes the bar's colour, and the system colour if the bar has none.
    // CLR_NONE on the band skips the bar and goes straight to the system colour.
    FillSolid(dc, b.rect, Resolve(b.back == CLR_DEFAULT ? s.back : b.back, COLOR_3DFACE));
    int x = b.rect.left + kBandPad;
    if (HasGripper(s, b)) {
      RECT grip{x, b.rect.top + 2, x + 3, b.rect.bottom - 2};
      DrawEdge(dc, &grip, BDR_RAISEDINNER, BF_RECT);
      x = b.rect.left + kGripperWidth;
    }
    if (!b.text.empty()) {
      RECT t{x, b.rect.top, b.rect.left + HeaderWidth(hwnd, s, b), b.rect.bottom};
      SetTextColor(dc, Resolve(b.fore == CLR_DEFAULT ? s.fore : b.fore, COLOR_BTNTEXT));
      DrawTextA(dc, b.text.c_str(), static_cast<int>(b.text.size()), &t,
                DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    if (borders) {
      // The first band of a row starts at 0 and needs no divider. For the others the line lies in
      // the gap of kRowBorder that Layout left between bands.
      if (b.rect.left > 0) {
        RECT edge{b.rect.left - kRowBorder, b.rect.top, b.rect.left, b.rect.bottom};
        DrawEdge(dc, &edge, EDGE_ETCHED, BF_LEFT);
      }
      if (b.rect.bottom < rc.bottom) {
        RECT edge{b.rect.left, b.rect.bottom, b.rect.right, b.rect.bottom + kRowBorder};
        DrawEdge(dc, &edge, EDGE_ETCHED, BF_TOP);
      }
    }
  }
  // The control's font must be out of the device context before EndPaint gives it back.
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT RebarProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  RebarState* s = ControlStateFor<RebarState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  int count = static_cast<int>(s->bands.size());
  // Going through a signed type turns a wparam of -1 into index -1, which RB_INSERTBANDA takes as
  // "append" and the other messages reject.
  auto index = [&](WPARAM w) { return static_cast<int>(static_cast<intptr_t>(w)); };
  switch (msg) {
    case WM_CREATE:
      s->notify = GetParent(hwnd);
      return 0;
    case RB_SETBARINFO: {
      auto* info = reinterpret_cast<const REBARINFO*>(lparam);
      if (info == nullptr) return FALSE;
      if (info->fMask & RBIM_IMAGELIST) s->images = info->himl;
      return TRUE;
    }
    case RB_GETBARINFO: {
      auto* info = reinterpret_cast<REBARINFO*>(lparam);
      if (info == nullptr) return FALSE;
      if (info->fMask & RBIM_IMAGELIST) info->himl = s->images;
      return TRUE;
    }
    case RB_INSERTBANDA: {
      auto* info = reinterpret_cast<const REBARBANDINFOA*>(lparam);
      if (info == nullptr) return FALSE;
      int at = index(wparam);
      if (at < 0 || at > count) at = count;
      Band b;
      Apply(hwnd, b, *info);
      s->bands.insert(s->bands.begin() + at, b);
      Layout(hwnd, *s);
      return TRUE;
    }
    case RB_SETBANDINFOA: {
      auto* info = reinterpret_cast<const REBARBANDINFOA*>(lparam);
      int at = index(wparam);
      if (info == nullptr || at < 0 || at >= count) return FALSE;
      Apply(hwnd, s->bands[static_cast<size_t>(at)], *info);
      Layout(hwnd, *s);
      return TRUE;
    }
    case RB_GETBANDINFOA: {
      auto* info = reinterpret_cast<REBARBANDINFOA*>(lparam);
      int at = index(wparam);
      if (info == nullptr || at < 0 || at >= count) return FALSE;
      Read(s->bands[static_cast<size_t>(at)], info);
      return TRUE;
    }
    case RB_DELETEBAND: {
      int at = index(wparam);
      if (at < 0 || at >= count) return FALSE;
      // The handle is read before the erase. The child is hidden and left alive, so its creator
      // can use it again or destroy it.
      HWND child = s->bands[static_cast<size_t>(at)].child;
      if (child != nullptr && IsWindow(child)) ShowWindow(child, SW_HIDE);
      s->bands.erase(s->bands.begin() + at);
      Layout(hwnd, *s);
      return TRUE;
    }
    case RB_SHOWBAND: {
      int at = index(wparam);
      if (at < 0 || at >= count) return FALSE;
      Band& b = s->bands[static_cast<size_t>(at)];
      if (lparam) {
        b.style &= ~RBBS_HIDDEN;
      } else {
        b.style |= RBBS_HIDDEN;
      }
      if (b.child != nullptr && IsWindow(b.child))
        ShowWindow(b.child, lparam ? SW_SHOWNA : SW_HIDE);
      Layout(hwnd, *s);
      return TRUE;
    }
    case RB_GETBANDCOUNT:
      return count;
    case RB_GETROWCOUNT:
      return static_cast<LRESULT>(s->row_heights.size());
    case RB_GETROWHEIGHT: {
      int at = index(wparam);
      if (at < 0 || at >= count) return 0;
      const Band& b = s->bands[static_cast<size_t>(at)];
      // A hidden band keeps the row number from when it was last visible, so visibility is checked
      // before the number is used.
      if (!Visible(b) || b.row >= static_cast<int>(s->row_heights.size())) return 0;
      return s->row_heights[static_cast<size_t>(b.row)];
    }
    case RB_GETBARHEIGHT:
      return s->height;
    case RB_GETRECT: {
      int at = index(wparam);
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (r == nullptr || at < 0 || at >= count) return FALSE;
      *r = s->bands[static_cast<size_t>(at)].rect;
      return TRUE;
    }
    case RB_IDTOINDEX:
      // With duplicate ids the lowest index wins; hidden bands are found too.
      for (int i = 0; i < count; ++i) {
        if (s->bands[static_cast<size_t>(i)].id == static_cast<UINT>(wparam)) return i;
      }
      return -1;
    case RB_SETBKCOLOR: {
      // The old colour is returned resolved, not as CLR_DEFAULT. Setting it back therefore fixes
      // that colour instead of restoring the default.
      COLORREF old = Resolve(s->back, COLOR_3DFACE);
      s->back = static_cast<COLORREF>(lparam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case RB_GETBKCOLOR:
      return Resolve(s->back, COLOR_3DFACE);
    case RB_SETTEXTCOLOR: {
      COLORREF old = Resolve(s->fore, COLOR_BTNTEXT);
      s->fore = static_cast<COLORREF>(lparam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case RB_GETTEXTCOLOR:
      return Resolve(s->fore, COLOR_BTNTEXT);
    // Only the receiver of notifications changes; the window's parent stays, and Layout still
    // aligns to that one.
    case RB_SETPARENT: {
      HWND old = s->notify;
      s->notify = reinterpret_cast<HWND>(wparam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_NOTIFY:
    case WM_COMMAND:
      // What the bands' children tell their parent goes on to the rebar's.
      if (s->notify != nullptr) return SendMessageA(s->notify, msg, wparam, lparam);
      return 0;
    // Label widths depend on the font, so headers and rows have to be worked out again.
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      Layout(hwnd, *s);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    // A new width can move bands between rows. Sizes that Layout itself caused also arrive here
    // and are ignored by its guard.
    case WM_SIZE:
      Layout(hwnd, *s);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC RebarWindowProc() { return RebarProc; }

}  // namespace platform::ui::detail
