// The status bar (STATUSCLASSNAMEA): parts with texts along the parent's
// bottom edge, or one simple text, and an optional size grip.
#include <string>
#include <vector>

#include "platform/ui/StatusBar.h"
#include "platform/ui/controls/BarCommon.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui::detail {

namespace {

constexpr int kGripSize = 15;  // the size grip's square
constexpr int kPartGap = 2;    // between two parts
constexpr int kTopBorder = 2;  // above the parts
constexpr int kTextInset = 3;  // a text's distance from its part's edge

// The simple text and each ordinary part use this same record. `type` says which of the other two
// fields counts: `data` for SBT_OWNERDRAW, `text` otherwise.
struct Part {
  std::string text;
  UINT type = 0;    // SBT_* drawing type
  LPARAM data = 0;  // SBT_OWNERDRAW
};

// `edges` and `parts` must keep the same length, since PartRect indexes one by positions in the
// other. They start with one entry each and only SB_SETPARTS resizes them, both together. An edge
// is a right-hand x in client coordinates, and a negative one reaches to the bar's end.
struct StatusState {
  std::vector<int> edges{-1};  // one part to the end until SB_SETPARTS
  std::vector<Part> parts{Part{}};
  Part simple;
  bool simple_mode = false;
  int min_height = 0;
  HFONT font = nullptr;
};

// The height comes from the font: a line height of 13 gives 13 + 2 * 2 + 4 = 21. Results under 20
// are raised to 20, and SB_SETMINHEIGHT can raise the bar further but not lower it.
int BarHeight(HWND hwnd, const StatusState& s) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  int h = LineHeight(dc) + 2 * kTopBorder + 4;
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  if (h < 20) h = 20;
  return h < s.min_height ? s.min_height : h;
}

// Puts the bar along its parent's bottom (or top with CCS_TOP) edge at its
// own height, unless the program places it.
void FollowParent(HWND hwnd, const StatusState& s) {
  DWORD style = WindowStyle(hwnd);
  // Either style leaves size and position to the program, so the bar no longer follows its parent.
  if (style & (CCS_NORESIZE | CCS_NOPARENTALIGN)) return;
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  RECT pr;
  GetClientRect(parent, &pr);
  int h = BarHeight(hwnd, s);
  // CCS_BOTTOM covers two bits and CCS_TOP is one of them, so the whole field is compared. In a
  // parent 300 high, a bar of height 21 goes to y = 279, or to 0 with CCS_TOP.
  int y = (style & CCS_BOTTOM) == CCS_TOP ? 0 : pr.bottom - h;
  RECT now;
  GetWindowRect(hwnd, &now);
  POINT at{now.left, now.top};
  // GetWindowRect answers in screen coordinates, while the target position is in the parent's
  // client area; both must be in the same space to be compared.
  ScreenToClient(parent, &at);
  // This test ends the recursion: SetWindowPos causes a WM_SIZE, whose handler calls FollowParent
  // again, and that second call finds the bar in place and stops here.
  if (at.x == 0 && at.y == y && now.right - now.left == pr.right && now.bottom - now.top == h)
    return;
  SetWindowPos(hwnd, nullptr, 0, y, pr.right, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The grip is dropped while the parent is maximized. PartRect and Paint both ask here, so the
// space kept for the grip and its drawing agree.
bool HasGrip(HWND hwnd) {
  if ((WindowStyle(hwnd) & SBARS_SIZEGRIP) == 0) return false;
  HWND parent = GetParent(hwnd);
  return parent == nullptr || IsZoomed(parent) == FALSE;
}

// The rectangle of part `i` (SB_SIMPLEID: the whole bar).
RECT PartRect(HWND hwnd, const StatusState& s, size_t i) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  int end = rc.right - (HasGrip(hwnd) ? kGripSize : 0);
  if (s.simple_mode || i == SB_SIMPLEID) return RECT{0, kTopBorder, end, rc.bottom};
  int left = 0;
  for (size_t k = 0; k < i; ++k) {
    int e = s.edges[k] < 0 ? rc.right : s.edges[k];
    left = e + kPartGap;
  }
  int right = s.edges[i] < 0 ? end : s.edges[i];
  // An edge left of the part's start gives a part of zero width, not an inverted rectangle.
  return RECT{left, kTopBorder, right < left ? left : right, rc.bottom};
}

void DrawPart(HDC dc, RECT r, const Part& p) {
  if ((p.type & SBT_NOBORDERS) == 0) {
    RECT edge = r;
    DrawEdge(dc, &edge, (p.type & SBT_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
  }
  // The border is drawn here even for owner-drawn parts; their content comes from OwnerDraw, which
  // Paint calls next.
  if (p.type & SBT_OWNERDRAW) return;
  // A tab starts the centred section; a second tab the right-aligned one.
  RECT text = {r.left + kTextInset, r.top + 1, r.right - kTextInset, r.bottom - 1};
  const UINT aligns[] = {DT_LEFT, DT_CENTER, DT_RIGHT};
  size_t start = 0;
  for (int section = 0; section < 3 && start <= p.text.size(); ++section) {
    // The third section doesn't look for tabs, so it takes the rest of the text. For "a\tb\tc" the
    // pieces are "a" left, "b" centred and "c" right, all drawn in the same rectangle; a text that
    // starts with a tab leaves the left section empty.
    size_t tab = section < 2 ? p.text.find('\t', start) : std::string::npos;
    std::string piece =
        p.text.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    if (!piece.empty()) {
      DrawTextA(dc, piece.c_str(), static_cast<int>(piece.size()), &text,
                aligns[section] | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
}

void OwnerDraw(HWND hwnd, HDC dc, RECT r, size_t part, const Part& p) {
  DRAWITEMSTRUCT di{};
  di.CtlType = 0;
  di.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
  di.itemID = static_cast<UINT>(part);
  di.itemAction = ODA_DRAWENTIRE;
  di.hwndItem = hwnd;
  di.hDC = dc;
  // Inset by one pixel so that the parent doesn't paint over the part's border.
  di.rcItem = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  di.itemData = static_cast<ULONG_PTR>(p.data);
  HWND parent = GetParent(hwnd);
  if (parent != nullptr) SendMessageA(parent, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

void Paint(HWND hwnd, StatusState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  FillSolid(dc, rc, GetSysColor(COLOR_3DFACE));
  HGDIOBJ old_font = SelectObject(dc, ControlFont(s.font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  if (s.simple_mode) {
    DrawPart(dc, PartRect(hwnd, s, SB_SIMPLEID), s.simple);
  } else {
    for (size_t i = 0; i < s.parts.size(); ++i) {
      RECT r = PartRect(hwnd, s, i);
      DrawPart(dc, r, s.parts[i]);
      if (s.parts[i].type & SBT_OWNERDRAW) OwnerDraw(hwnd, dc, r, i, s.parts[i]);
    }
  }
  if (HasGrip(hwnd)) {
    // Three pairs of diagonal lines in the bottom-right corner.
    COLORREF light = GetSysColor(COLOR_3DHIGHLIGHT), dark = GetSysColor(COLOR_3DSHADOW);
    int x = rc.right - 1, y = rc.bottom - 1;
    // `d` takes 3, 7 and 11, the distance of each diagonal from the corner. The light line lies
    // one pixel outside its two dark ones, and the farthest reaches 12 pixels, inside the 15-pixel
    // square.
    for (int d = 3; d <= 11; d += 4) {
      DrawLine(dc, x - d, y, x + 1, y - d - 1, dark);
      DrawLine(dc, x - d + 1, y, x + 1, y - d, dark);
      DrawLine(dc, x - d - 1, y, x + 1, y - d - 2, light);
    }
  }
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

// The low byte of wparam is the part index, with SB_SIMPLEID selecting the simple text. Null means
// there is no such part, and callers must check for it.
Part* PartOf(StatusState& s, WPARAM wparam) {
  size_t i = wparam & 0xFF;
  if (i == SB_SIMPLEID) return &s.simple;
  return i < s.parts.size() ? &s.parts[i] : nullptr;
}

// Owner-drawn parts answer with the program's own value; others pack the text length in the low
// word and the drawing type in the high word.
LRESULT TextAnswer(const Part& p) {
  if (p.type & SBT_OWNERDRAW) return p.data;
  return MAKELRESULT(static_cast<WORD>(p.text.size()), static_cast<WORD>(p.type));
}

LRESULT StatusProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  StatusState* s = ControlStateFor<StatusState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  // No erase is requested because Paint fills the whole client area itself.
  auto redraw = [&] { InvalidateRect(hwnd, nullptr, FALSE); };
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      if (cs != nullptr && cs->lpszName != nullptr) s->parts[0].text = cs->lpszName;
      FollowParent(hwnd, *s);
      return 0;
    }
    case SB_SETPARTS: {
      int n = static_cast<int>(wparam);
      const int* edges = reinterpret_cast<const int*>(lparam);
      // Checked before either vector changes, so a refused call leaves the old layout whole.
      if (n <= 0 || n > kStatusBarMaxParts || edges == nullptr) return FALSE;
      s->edges.assign(edges, edges + n);
      // Parts that survive keep their text and type; added ones start empty.
      s->parts.resize(static_cast<size_t>(n));
      redraw();
      return TRUE;
    }
    case SB_GETPARTS: {
      int* out = reinterpret_cast<int*>(lparam);
      size_t n = static_cast<size_t>(wparam);
      if (out != nullptr) {
        // Copies no more than the caller has room for, yet the answer is the full count, so a call
        // with a null pointer can ask for the size first.
        for (size_t i = 0; i < n && i < s->edges.size(); ++i) out[i] = s->edges[i];
      }
      return static_cast<LRESULT>(s->edges.size());
    }
    case SB_SETTEXTA: {
      Part* p = PartOf(*s, wparam);
      if (p == nullptr) return FALSE;
      // The second byte of wparam is the drawing type: 0x0202 means part 2 with type 0x0200. The
      // type is replaced on every call, not merged with the old one.
      p->type = static_cast<UINT>(wparam & 0xFF00);
      if (p->type & SBT_OWNERDRAW) {
        p->data = lparam;
        p->text.clear();
      } else {
        const char* text = reinterpret_cast<const char*>(lparam);
        p->text = text != nullptr ? text : "";
      }
      redraw();
      return TRUE;
    }
    case SB_GETTEXTA: {
      Part* p = PartOf(*s, wparam);
      if (p == nullptr) return 0;
      char* out = reinterpret_cast<char*>(lparam);
      if (out != nullptr && (p->type & SBT_OWNERDRAW) == 0) {
        // The message carries no buffer size, so the caller must provide the text's length plus
        // one byte; SB_GETTEXTLENGTHA gives that length.
        p->text.copy(out, p->text.size());
        out[p->text.size()] = '\0';
      }
      return TextAnswer(*p);
    }
    case SB_GETTEXTLENGTHA: {
      Part* p = PartOf(*s, wparam);
      if (p == nullptr) return 0;
      return MAKELRESULT(static_cast<WORD>(p->text.size()), static_cast<WORD>(p->type));
    }
    case SB_SIMPLE:
      s->simple_mode = wparam != 0;
      redraw();
      return 0;
    case SB_ISSIMPLE:
      return s->simple_mode ? TRUE : FALSE;
    case SB_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      size_t i = static_cast<size_t>(wparam);
      // In simple mode the index isn't checked because PartRect then returns the whole bar for any
      // value.
      if (r == nullptr || (!s->simple_mode && i >= s->parts.size())) return FALSE;
      *r = PartRect(hwnd, *s, i);
      return TRUE;
    }
    case SB_SETMINHEIGHT:
      s->min_height = static_cast<int>(wparam);
      FollowParent(hwnd, *s);
      return 0;
    case SB_GETBORDERS: {
      int* out = reinterpret_cast<int*>(lparam);
      if (out == nullptr) return FALSE;
      out[0] = 0;
      out[1] = kTopBorder;
      out[2] = kPartGap;
      return TRUE;
    }
    case WM_SETTEXT:
      s->parts[0].text = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
      // The window text is the text of part 0, so setting it also ends any owner drawing or
      // special border of that part.
      s->parts[0].type = 0;
      redraw();
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) redraw();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
      // A parent can simply pass its own WM_SIZE on to the bar: the sizes in the message aren't
      // used, and the place is worked out from the parent's client area.
      FollowParent(hwnd, *s);
      redraw();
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

WNDPROC StatusBarWindowProc() { return StatusProc; }

}  // namespace platform::ui::detail
