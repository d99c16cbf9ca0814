// Scroll bars: the SCROLLBAR control, the bars of windows with WS_VSCROLL or
// WS_HSCROLL (drawn in their non-client area through the core's hooks), and
// the SetScrollInfo family that serves both.
#include <map>
#include <mutex>

#include "platform/ui/WindowInternal.h"
#include "platform/ui/controls/ControlCommon.h"
#include "platform/ui/controls/ScrollModel.h"
#include "platform/ui/controls/StandardControls.h"

namespace platform::ui {

namespace detail {

namespace {

// Draws scroll bars, turns mouse and keyboard input into WM_VSCROLL and WM_HSCROLL messages, and
// keeps the range, page and position behind them. Painting, hit testing and dragging all derive
// their rectangles from Layout, so what is drawn and what is clicked agree. A control keeps its
// ScrollModel in its own window state, while the bars of ordinary windows share one map guarded by
// BarsLock. User input does not change the stored position: the bar reports a request, and the
// owner answers through SetScrollInfo or a related call. That lock must be free whenever a message
// is sent, because handlers call back into these functions.
inline constexpr int kMinThumb = 8;
inline constexpr UINT_PTR kRepeatTimer = 0x5C01;
inline constexpr UINT kRepeatDelayMs = 400;
inline constexpr UINT kRepeatMs = 60;

int Thickness(const RECT& r, bool vertical) {
  return vertical ? r.right - r.left : r.bottom - r.top;
}
int Length(const RECT& r, bool vertical) { return vertical ? r.bottom - r.top : r.right - r.left; }

COLORREF TrackColor() {
  // The classic track is a dither of the highlight and the face; a blend of
  // the two looks the same at a glance and draws the same everywhere.
  COLORREF a = GetSysColor(COLOR_3DHILIGHT), b = GetSysColor(COLOR_3DFACE);
  // The sums are done as int, so they cannot wrap in a byte: channels of 255 and 192 add to 447
  // and give 223.
  return RGB(static_cast<BYTE>((GetRValue(a) + GetRValue(b)) / 2),
             static_cast<BYTE>((GetGValue(a) + GetGValue(b)) / 2),
             static_cast<BYTE>((GetBValue(a) + GetBValue(b)) / 2));
}

// A filled triangle pointing up, down, left or right, centred in `box`.
void DrawArrowGlyph(HDC dc, const RECT& box, int direction, COLORREF color) {
  // direction: 0 up, 1 down, 2 left, 3 right
  int w = box.right - box.left, h = box.bottom - box.top;
  // The glyph is built from one line per step, each a pixel longer at both ends than the last. In
  // a 16 by 16 box the size is 4, so an up arrow has its tip on row 6 and its base on row 9.
  int size = (w < h ? w : h) / 4;
  if (size < 2) size = 2;
  int cx = box.left + w / 2, cy = box.top + h / 2;
  for (int i = 0; i < size; ++i) {
    int half = i;
    if (direction == 0 || direction == 1) {
      // Up starts at the top row and moves down, while down starts at the bottom row and moves up,
      // so step 0 is the tip in both cases.
      int y = direction == 0 ? cy - size / 2 + i : cy + (size - 1) / 2 - i;
      DrawLine(dc, cx - half - 1, y, cx + half, y, color);
    } else {
      int x = direction == 2 ? cx - size / 2 + i : cx + (size - 1) / 2 - i;
      DrawLine(dc, x, cy - half - 1, x, cy + half, color);
    }
  }
}

}  // namespace

// Arrows are square until the bar gets too short for two of them, then they split its length. A
// bar 16 thick and 100 long gets arrows of 16; at a length of 20 they shrink to 10 each and leave
// no track.
int ScrollArrowSize(const RECT& rect, bool vertical) {
  int thick = Thickness(rect, vertical), len = Length(rect, vertical);
  return thick * 2 <= len ? thick : len / 2;
}

namespace {

struct BarLayout {
  RECT low, high, track;
  ScrollModel::Thumb thumb;
};

// Splits the bar into two arrow boxes and the track between them, then places the thumb for the
// given position. A vertical bar 16 by 132 at the origin has its track from 16 to 116. With range
// 0 to 99, page 10 and position 45, the thumb is 10 long and starts 45 into the track.
BarLayout Layout(const RECT& rect, bool vertical, const ScrollModel& model, int position) {
  BarLayout l;
  int arrow = ScrollArrowSize(rect, vertical);
  l.low = rect;
  l.high = rect;
  l.track = rect;
  if (vertical) {
    l.low.bottom = rect.top + arrow;
    l.high.top = rect.bottom - arrow;
    l.track.top = l.low.bottom;
    l.track.bottom = l.high.top;
  } else {
    l.low.right = rect.left + arrow;
    l.high.left = rect.right - arrow;
    l.track.left = l.low.right;
    l.track.right = l.high.left;
  }
  l.thumb = model.ThumbIn(Length(l.track, vertical), kMinThumb, position);
  return l;
}

// The thumb's start is relative to the track, so the track's own edge is added: start 45 in a
// track that begins at 16 gives a thumb from 61 to 71.
RECT ThumbRect(const BarLayout& l, bool vertical) {
  RECT t = l.track;
  if (vertical) {
    t.top = l.track.top + l.thumb.start;
    t.bottom = t.top + l.thumb.length;
  } else {
    t.left = l.track.left + l.thumb.start;
    t.right = t.left + l.thumb.length;
  }
  return t;
}

// Right and bottom edges are outside, as usual for a RECT, so a point on the border between an
// arrow and the track belongs to just one of them.
bool InRect(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

void PaintScrollBar(HDC dc, const RECT& rect, bool vertical, const ScrollModel& model, bool enabled,
                    ScrollPart pressed) {
  // During a drag the thumb is drawn at the dragged position, while pos keeps the value last set
  // by the owner.
  int position = model.tracking ? model.track_pos : model.pos;
  BarLayout l = Layout(rect, vertical, model, position);
  bool active = enabled && !model.disabled && !model.Inactive();
  COLORREF glyph = GetSysColor(active ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (int i = 0; i < 2; ++i) {
    RECT box = i == 0 ? l.low : l.high;
    bool down = pressed == (i == 0 ? ScrollPart::kArrowLow : ScrollPart::kArrowHigh);
    FillRect(dc, &box, GetSysColorBrush(COLOR_3DFACE));
    RECT e = box;
    if (down) {
      FrameRect(dc, &e, GetSysColorBrush(COLOR_3DSHADOW));
      // Only the glyph's box shifts by a pixel. The background and frame use the unshifted
      // rectangle, so the arrow seems pushed in while the button stays in place.
      box.left += 1;
      box.top += 1;
      box.right += 1;
      box.bottom += 1;
    } else {
      DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
    }
    int direction = vertical ? (i == 0 ? 0 : 1) : (i == 0 ? 2 : 3);
    DrawArrowGlyph(dc, box, direction, glyph);
  }
  FillSolid(dc, l.track, TrackColor());
  // A disabled bar, or one with nothing to scroll, ends here with grey arrows over a bare track.
  // An empty thumb must not reach the page shading below, which measures from its edges.
  if (!active || l.thumb.length <= 0) return;
  RECT thumb = ThumbRect(l, vertical);
  // The held page area is darkened from the arrow to the near edge of the thumb, and the thumb is
  // then drawn beside it.
  if (pressed == ScrollPart::kPageLow || pressed == ScrollPart::kPageHigh) {
    RECT page = l.track;
    if (pressed == ScrollPart::kPageLow) {
      if (vertical)
        page.bottom = thumb.top;
      else
        page.right = thumb.left;
    } else {
      if (vertical)
        page.top = thumb.bottom;
      else
        page.left = thumb.right;
    }
    FillSolid(dc, page, GetSysColor(COLOR_3DDKSHADOW));
  }
  FillRect(dc, &thumb, GetSysColorBrush(COLOR_3DFACE));
  DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
}

// Arrows are tested before the inactive check, so they are reported even when the bar cannot
// scroll. With a thumb from 61 to 71 in a vertical bar, y 40 is the low page, 61 is the thumb and
// 71 is already the high page.
ScrollPart HitScrollBar(const RECT& rect, bool vertical, const ScrollModel& model, POINT pt) {
  if (!InRect(rect, pt)) return ScrollPart::kNone;
  BarLayout l = Layout(rect, vertical, model, model.pos);
  if (InRect(l.low, pt)) return ScrollPart::kArrowLow;
  if (InRect(l.high, pt)) return ScrollPart::kArrowHigh;
  if (model.Inactive() || model.disabled) return ScrollPart::kNone;
  RECT thumb = ThumbRect(l, vertical);
  if (InRect(thumb, pt)) return ScrollPart::kThumb;
  int along = vertical ? pt.y : pt.x;
  int start = vertical ? thumb.top : thumb.left;
  return along < start ? ScrollPart::kPageLow : ScrollPart::kPageHigh;
}

namespace {

// The SB_LINEUP and SB_PAGEUP families have the same values as their LEFT and RIGHT counterparts,
// so one mapping serves both directions.
UINT CodeOf(ScrollPart part) {
  switch (part) {
    case ScrollPart::kArrowLow:
      return SB_LINEUP;
    case ScrollPart::kArrowHigh:
      return SB_LINEDOWN;
    case ScrollPart::kPageLow:
      return SB_PAGEUP;
    case ScrollPart::kPageHigh:
      return SB_PAGEDOWN;
    default:
      return SB_ENDSCROLL;
  }
}

// The thumb position that follows a drag to `pt`, the grab at `grab` pixels
// into the thumb.
int DragPosition(const RECT& rect, bool vertical, const ScrollModel& model, POINT pt, int grab) {
  // Only the track's extent is used from this layout, so the position passed in has no effect on
  // the result. With a track from 16 to 116, range 0 to 99 and page 10, a grab of 3 and a pointer
  // at y 84 give offset 65 and position 65.
  BarLayout l = Layout(rect, vertical, model, model.pos);
  int along = vertical ? pt.y - l.track.top : pt.x - l.track.left;
  return model.PosAt(Length(l.track, vertical), kMinThumb, along - grab);
}

// Remembers how far into the thumb the press landed. Without it the thumb's leading edge would
// jump to the pointer on the first move.
int GrabOffset(const RECT& rect, bool vertical, const ScrollModel& model, POINT pt) {
  BarLayout l = Layout(rect, vertical, model, model.pos);
  RECT thumb = ThumbRect(l, vertical);
  return vertical ? pt.y - thumb.top : pt.x - thumb.left;
}

// Fields outside fMask keep their old values, but page and position are checked again on each call
// because a new range can invalidate both. The page is trimmed first, since the largest position
// depends on it. For range 0 to 99, page 200 becomes 100 and the position can then only be 0.
void ApplyInfo(ScrollModel& m, const SCROLLINFO& info) {
  if (info.fMask & SIF_RANGE) {
    m.min = info.nMin;
    m.max = info.nMax;
  }
  if (info.fMask & SIF_PAGE) m.page = info.nPage;
  if (info.fMask & SIF_POS) m.pos = info.nPos;
  // The page never exceeds the range, and the position stays in it.
  long long span = static_cast<long long>(m.max) - m.min + 1;
  // A reversed range such as 0 to -5 would give a negative span. It counts as empty, so the page
  // becomes 0 and the position falls back to min.
  if (span < 0) span = 0;
  if (static_cast<long long>(m.page) > span) m.page = static_cast<unsigned>(span);
  m.pos = m.ClampPos(m.pos);
}

void ReadInfo(const ScrollModel& m, SCROLLINFO* info) {
  if (info->fMask & SIF_RANGE) {
    info->nMin = m.min;
    info->nMax = m.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = m.page;
  if (info->fMask & SIF_POS) info->nPos = m.pos;
  // Outside a drag there is no separate track position, so the current position is reported
  // instead.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = m.tracking ? m.track_pos : m.pos;
}

// ---------------------------------------------------------------------------
// The SCROLLBAR control.

struct ScrollBarState {
  ScrollModel model;
  // The part drawn as pressed. It drops to kNone while the pointer is off the held part and
  // returns when the pointer does; held stays the same until the press ends.
  ScrollPart pressed = ScrollPart::kNone;
  ScrollPart held = ScrollPart::kNone;  // the part the button went down on
  // Pixels from the thumb's start to the point of the press, set when a thumb drag begins.
  int grab = 0;
  bool focus = false;
};

bool IsVertical(HWND hwnd) { return (WindowStyle(hwnd) & SBS_VERT) != 0; }

void SendScroll(HWND control, UINT code, int pos) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return;
  UINT msg = IsVertical(control) ? WM_VSCROLL : WM_HSCROLL;
  // Only 16 bits of the position fit in wparam: 70000 arrives as 4464. During SB_THUMBTRACK the
  // owner can read the full value through GetScrollInfo with SIF_TRACKPOS. The control's handle in
  // lparam tells the owner this is not one of its own window bars, which send 0.
  SendMessageA(parent, msg, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)),
               reinterpret_cast<LPARAM>(control));
}

void PaintControl(HWND hwnd, ScrollBarState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  SendCtlColor(hwnd, dc, WM_CTLCOLORSCROLLBAR);
  DWORD style = WindowStyle(hwnd);
  if (style & (SBS_SIZEBOX | SBS_SIZEGRIP)) {
    FillRect(dc, &rc, GetSysColorBrush(COLOR_3DFACE));
  } else {
    PaintScrollBar(dc, rc, IsVertical(hwnd), s.model, IsEnabled(hwnd), s.pressed);
    if (s.focus && !s.model.Inactive()) {
      // The focus rectangle is laid out with the same position as the painted thumb, so it stays
      // on the thumb during a drag.
      BarLayout l =
          Layout(rc, IsVertical(hwnd), s.model, s.model.tracking ? s.model.track_pos : s.model.pos);
      RECT thumb = ThumbRect(l, IsVertical(hwnd));
      thumb.left += 2;
      thumb.top += 2;
      thumb.right -= 2;
      thumb.bottom -= 2;
      DrawFocusRect(dc, &thumb);
    }
  }
  EndPaint(hwnd, &ps);
}

LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ScrollBarState* s = ControlStateFor<ScrollBarState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  ScrollModel& m = s->model;
  auto redraw = [&] { InvalidateRect(hwnd, nullptr, FALSE); };
  switch (msg) {
    case WM_CREATE:
      m.min = 0;
      m.max = 100;
      return 0;
    case SBM_SETPOS: {
      int old = m.pos;
      // The position is clamped before it is stored, and the reply is the old one.
      // SBM_SETSCROLLINFO below differs: it returns the position after the change.
      m.pos = m.ClampPos(static_cast<int>(wparam));
      if (lparam) redraw();
      return old;
    }
    case SBM_GETPOS:
      return m.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      int old = m.pos;
      m.min = static_cast<int>(wparam);
      m.max = static_cast<int>(lparam);
      m.pos = m.ClampPos(m.pos);
      if (msg == SBM_SETRANGEREDRAW) redraw();
      return old;
    }
    case SBM_GETRANGE:
      if (wparam) *reinterpret_cast<int*>(wparam) = m.min;
      if (lparam) *reinterpret_cast<int*>(lparam) = m.max;
      return 0;
    case SBM_ENABLE_ARROWS:
      m.disabled = wparam == ESB_DISABLE_BOTH;
      redraw();
      return TRUE;
    case SBM_SETSCROLLINFO: {
      auto* info = reinterpret_cast<const SCROLLINFO*>(lparam);
      if (info == nullptr) return m.pos;
      ApplyInfo(m, *info);
      if (wparam) redraw();
      return m.pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* info = reinterpret_cast<SCROLLINFO*>(lparam);
      if (info == nullptr) return FALSE;
      ReadInfo(m, info);
      return TRUE;
    }
    case WM_GETDLGCODE:
      // Asks the dialog manager to pass arrow keys to the bar; otherwise they would move the focus
      // between controls.
      return DLGC_WANTARROWS;
    case WM_SETFOCUS:
      s->focus = true;
      redraw();
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      redraw();
      return 0;
    case WM_KEYDOWN: {
      bool vertical = IsVertical(hwnd);
      // SB_ENDSCROLL doubles as the mark for "nothing to send". An arrow key across the bar's
      // direction leaves it in place, so the key is consumed without a scroll.
      UINT code = SB_ENDSCROLL;
      switch (wparam) {
        case VK_UP:
          if (vertical) code = SB_LINEUP;
          break;
        case VK_DOWN:
          if (vertical) code = SB_LINEDOWN;
          break;
        case VK_LEFT:
          if (!vertical) code = SB_LINELEFT;
          break;
        case VK_RIGHT:
          if (!vertical) code = SB_LINERIGHT;
          break;
        case VK_PRIOR:
          code = SB_PAGEUP;
          break;
        case VK_NEXT:
          code = SB_PAGEDOWN;
          break;
        case VK_HOME:
          code = SB_TOP;
          break;
        case VK_END:
          code = SB_BOTTOM;
          break;
        default:
          return DefWindowProcA(hwnd, msg, wparam, lparam);
      }
      if (code != SB_ENDSCROLL) {
        SendScroll(hwnd, code, 0);
        SendScroll(hwnd, SB_ENDSCROLL, 0);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    // The class is registered with CS_DBLCLKS, so the second of two quick clicks arrives as a
    // double click. Treating it as a press keeps fast clicking on an arrow from losing steps.
    case WM_LBUTTONDBLCLK: {
      if (WindowStyle(hwnd) & (SBS_SIZEBOX | SBS_SIZEGRIP)) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScrollPart part = HitScrollBar(rc, IsVertical(hwnd), m, pt);
      // HitScrollBar still reports arrows on an inactive or disabled bar, so those states are
      // rejected here before focus or capture is taken.
      if (part == ScrollPart::kNone || m.disabled || m.Inactive()) return 0;
      if (WindowStyle(hwnd) & WS_TABSTOP) SetFocus(hwnd);
      SetCapture(hwnd);
      s->held = part;
      s->pressed = part;
      if (part == ScrollPart::kThumb) {
        s->grab = GrabOffset(rc, IsVertical(hwnd), m, pt);
        m.tracking = true;
        m.track_pos = m.pos;
      } else {
        // The first step is sent at once, and the timer adds more while the button is held: after
        // about 400 ms, then about every 60 ms.
        SendScroll(hwnd, CodeOf(part), 0);
        SetTimer(hwnd, kRepeatTimer, kRepeatDelayMs, nullptr);
      }
      redraw();
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (s->held == ScrollPart::kNone) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (s->held == ScrollPart::kThumb) {
        int pos = DragPosition(rc, IsVertical(hwnd), m, pt, s->grab);
        // Several pixels can map to the same position, so the owner hears only of real changes.
        // The track position is stored before the message, so a handler that queries it sees the
        // new value.
        if (pos != m.track_pos) {
          m.track_pos = pos;
          SendScroll(hwnd, SB_THUMBTRACK, pos);
          redraw();
        }
      } else {
        ScrollPart now = HitScrollBar(rc, IsVertical(hwnd), m, pt);
        // Leaving the held part only clears its pressed look. The timer keeps running without
        // sending, so moving back resumes the repeat without a new click.
        ScrollPart shown = now == s->held ? s->held : ScrollPart::kNone;
        if (shown != s->pressed) {
          s->pressed = shown;
          redraw();
        }
      }
      return 0;
    }
    case WM_TIMER:
      if (wparam == kRepeatTimer) {
        if (s->held != ScrollPart::kNone && s->held != ScrollPart::kThumb &&
            s->pressed == s->held) {
          SendScroll(hwnd, CodeOf(s->held), 0);
          // Setting a timer with the same window and id replaces the old one, which turns the long
          // first delay into the short repeat interval.
          SetTimer(hwnd, kRepeatTimer, kRepeatMs, nullptr);
        }
        return 0;
      }
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      if (s->held == ScrollPart::kNone) return 0;
      ScrollPart held = s->held;
      // The held part is cleared before capture is released. ReleaseCapture sends
      // WM_CAPTURECHANGED back to this procedure, and that nested call must return at the check
      // above or the end of the scroll would be reported twice.
      s->held = ScrollPart::kNone;
      s->pressed = ScrollPart::kNone;
      KillTimer(hwnd, kRepeatTimer);
      if (msg == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
      if (held == ScrollPart::kThumb) {
        int pos = m.track_pos;
        // Tracking ends before the final message, so the thumb is drawn from pos again. If the
        // owner does not set a new position in reply, the thumb returns to where the drag began.
        m.tracking = false;
        SendScroll(hwnd, SB_THUMBPOSITION, pos);
      }
      SendScroll(hwnd, SB_ENDSCROLL, 0);
      redraw();
      return 0;
    }
    case WM_ENABLE:
      redraw();
      return 0;
    case WM_ERASEBKGND:
      // The paint code covers the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_PAINT:
      PaintControl(hwnd, *s);
      return 0;
    case WM_SIZE:
      redraw();
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------
// The bars of WS_VSCROLL/WS_HSCROLL windows.

struct WindowBars {
  // Indexed directly by the SB_HORZ and SB_VERT constants, which are 0 and 1. Callers must rule
  // out SB_CTL and SB_BOTH before using them here.
  ScrollModel bar[2];  // SB_HORZ, SB_VERT
};

// Guards the map below. The mutex is not recursive, so code holding it must not send a message or
// call GetBar: a scroll handler that calls SetScrollInfo on the same thread would deadlock.
std::mutex& BarsLock() {
  static std::mutex lock;
  return lock;
}
std::map<HWND, WindowBars>& Bars() {
  static std::map<HWND, WindowBars> bars;
  return bars;
}

// Returns a copy, so painting and tracking can work without the lock. A window with no entry gets
// the range 0 to 0, which counts as inactive and draws without a thumb.
ScrollModel GetBar(HWND hwnd, int which) {
  std::lock_guard<std::mutex> guard(BarsLock());
  auto it = Bars().find(hwnd);
  if (it == Bars().end()) return ScrollModel{0, 0, 0, 0, 0, false, true, false};
  return it->second.bar[which];
}

DWORD BarStyle(int which) { return which == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// The bar's rectangle in window coordinates; false when the window has no
// such bar.
bool WindowBarRect(HWND hwnd, int which, RECT* rect) {
  DWORD style = WindowStyle(hwnd);
  if (!(style & BarStyle(which))) return false;
  SurfacePlace place;
  if (!GetSurfacePlace(hwnd, &place)) return false;
  // Subtracting the window's corner turns the client rectangle into window coordinates. The bars
  // lie just outside its right and bottom edges, so a client right edge of 484 in a window
  // starting at 100 puts the vertical bar at 384.
  RECT client = place.client;
  client.left -= place.window.left;
  client.right -= place.window.left;
  client.top -= place.window.top;
  client.bottom -= place.window.top;
  if (which == SB_VERT) {
    *rect = {client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL),
             client.bottom};
  } else {
    *rect = {client.left, client.bottom, client.right,
             client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
  }
  return true;
}

// Shows or hides a window's bar by its style; the core lays the frame out
// again.
void ShowWindowBar(HWND hwnd, int which, bool show) {
  DWORD style = WindowStyle(hwnd);
  DWORD next = show ? (style | BarStyle(which)) : (style & ~BarStyle(which));
  // Position updates come through here too, so an unchanged style must not cost a new frame
  // layout.
  if (next == style) return;
  SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
  RecalcNonClient(hwnd);
}

void PaintWindowBars(HWND hwnd, HDC window_dc) {
  DWORD style = WindowStyle(hwnd);
  if (!(style & (WS_VSCROLL | WS_HSCROLL))) return;
  bool enabled = IsEnabled(hwnd);
  RECT v, h;
  bool has_v = WindowBarRect(hwnd, SB_VERT, &v);
  bool has_h = WindowBarRect(hwnd, SB_HORZ, &h);
  if (has_v) PaintScrollBar(window_dc, v, true, GetBar(hwnd, SB_VERT), enabled, ScrollPart::kNone);
  if (has_h) PaintScrollBar(window_dc, h, false, GetBar(hwnd, SB_HORZ), enabled, ScrollPart::kNone);
  // Each bar ends at the client area's edge, so with both present the square between them belongs
  // to neither and is filled here.
  if (has_v && has_h) {
    RECT corner = {v.left, h.top, v.right, h.bottom};
    FillRect(window_dc, &corner, GetSysColorBrush(COLOR_3DFACE));
  }
}

void SendWindowScroll(HWND hwnd, int which, UINT code, int pos) {
  SendMessageA(hwnd, which == SB_VERT ? WM_VSCROLL : WM_HSCROLL,
               MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), 0);
}

// A press on a window's bar: arrows and pages scroll once per press; the
// thumb is dragged in a small loop of its own that ends with the button.
void TrackWindowBar(HWND hwnd, int which, POINT window_pt) {
  RECT rect;
  if (!WindowBarRect(hwnd, which, &rect)) return;
  bool vertical = which == SB_VERT;
  // The drag works from this copy throughout. Handlers may change the stored range or page on each
  // SB_THUMBTRACK, but the mapping from pixels to positions stays as it was at the press.
  ScrollModel model = GetBar(hwnd, which);
  ScrollPart part = HitScrollBar(rect, vertical, model, window_pt);
  if (part == ScrollPart::kNone) return;
  if (part != ScrollPart::kThumb) {
    SendWindowScroll(hwnd, which, CodeOf(part), 0);
    SendWindowScroll(hwnd, which, SB_ENDSCROLL, 0);
    return;
  }
  int grab = GrabOffset(rect, vertical, model, window_pt);
  // Captured mouse messages carry client coordinates, while the bar's rectangle is in window
  // coordinates. This offset is added to each point in the loop.
  POINT origin = ClientOrigin(hwnd);
  SetCapture(hwnd);
  int pos = model.pos;
  {
    std::lock_guard<std::mutex> guard(BarsLock());
    auto& bar = Bars()[hwnd].bar[which];
    bar.tracking = true;
    bar.track_pos = pos;
  }
  MSG m;
  // Capture is checked on each pass, so the drag also ends when another window takes the mouse,
  // not just on button release.
  while (GetCapture() == hwnd && GetMessageA(&m, nullptr, 0, 0) > 0) {
    if (m.message == WM_MOUSEMOVE && m.hwnd == hwnd) {
      POINT pt = {GET_X_LPARAM(m.lParam) + origin.x, GET_Y_LPARAM(m.lParam) + origin.y};
      int next = DragPosition(rect, vertical, model, pt, grab);
      if (next != pos) {
        pos = next;
        {
          // The inner scope frees the lock before SB_THUMBTRACK is sent, since the handler is
          // likely to call SetScrollInfo or GetScrollInfo.
          std::lock_guard<std::mutex> guard(BarsLock());
          Bars()[hwnd].bar[which].track_pos = pos;
        }
        InvalidateNonClient(hwnd);
        SendWindowScroll(hwnd, which, SB_THUMBTRACK, pos);
      }
      continue;
    }
    if (m.message == WM_LBUTTONUP) break;
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  {
    std::lock_guard<std::mutex> guard(BarsLock());
    Bars()[hwnd].bar[which].tracking = false;
  }
  SendWindowScroll(hwnd, which, SB_THUMBPOSITION, pos);
  SendWindowScroll(hwnd, which, SB_ENDSCROLL, 0);
  InvalidateNonClient(hwnd);
}

LRESULT WindowBarHook(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool* handled) {
  switch (msg) {
    case WM_NCHITTEST: {
      DWORD style = WindowStyle(hwnd);
      if (!(style & (WS_VSCROLL | WS_HSCROLL))) return 0;
      RECT wr;
      if (!GetWindowRect(hwnd, &wr)) return 0;
      // The message gives screen coordinates, so the window's corner is subtracted to match
      // WindowBarRect.
      POINT pt = {GET_X_LPARAM(lparam) - wr.left, GET_Y_LPARAM(lparam) - wr.top};
      RECT bar;
      if (WindowBarRect(hwnd, SB_VERT, &bar) && InRect(bar, pt)) {
        *handled = true;
        return HTVSCROLL;
      }
      if (WindowBarRect(hwnd, SB_HORZ, &bar) && InRect(bar, pt)) {
        *handled = true;
        return HTHSCROLL;
      }
      return 0;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
      // wparam holds the code chosen by the hit test above, which is how a press finds its bar.
      // Other areas are left with handled unset.
      if (wparam != static_cast<WPARAM>(HTVSCROLL) && wparam != static_cast<WPARAM>(HTHSCROLL)) {
        return 0;
      }
      *handled = true;
      RECT wr;
      if (!GetWindowRect(hwnd, &wr)) return 0;
      POINT pt = {GET_X_LPARAM(lparam) - wr.left, GET_Y_LPARAM(lparam) - wr.top};
      TrackWindowBar(hwnd, wparam == static_cast<WPARAM>(HTVSCROLL) ? SB_VERT : SB_HORZ, pt);
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> guard(BarsLock());
      // Windows can reuse a handle value, so an entry left behind would give a later window
      // someone else's range and position.
      Bars().erase(hwnd);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

WNDPROC ScrollBarWindowProc() { return ScrollBarProc; }

// Nothing here guards against a second call, which would add the painter and hook again. The once
// flag in RegisterStandardControlClasses provides that guard.
void InstallWindowScrollBars() {
  AddNonClientPainter(PaintWindowBars);
  AddDefaultMessageHook(WindowBarHook);
}

// Sets a window bar's state; shows the bar when it has something to scroll
// and hides it otherwise (unless SIF_DISABLENOSCROLL keeps it, disabled).
int SetWindowBarInfo(HWND hwnd, int which, const SCROLLINFO& info, bool redraw) {
  bool show;
  int pos;
  {
    std::lock_guard<std::mutex> guard(BarsLock());
    ScrollModel& m = Bars()[hwnd].bar[which];
    ApplyInfo(m, info);
    pos = m.pos;
    m.disabled = m.Inactive();
    // Only a new range or page can change visibility; a position update keeps the current style.
    // Range 0 to 99 with page 100 leaves nothing to scroll, so the bar is hidden, or with
    // SIF_DISABLENOSCROLL stays and is drawn grey.
    if (info.fMask & (SIF_RANGE | SIF_PAGE)) {
      show = !m.Inactive() || (info.fMask & SIF_DISABLENOSCROLL);
    } else {
      show = (WindowStyle(hwnd) & BarStyle(which)) != 0;
    }
  }
  // The lock is already released here, because painting the bars takes it again through GetBar.
  ShowWindowBar(hwnd, which, show);
  if (redraw) InvalidateNonClient(hwnd);
  return pos;
}

}  // namespace detail

using detail::GetBar;

// With SB_CTL, hwnd is the scroll bar control itself rather than its parent. The result is the
// position after clamping: with range 0 to 99 and page 10, a request for 95 returns 90. Bad
// arguments return 0.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
  if (!IsWindow(hwnd) || info == nullptr) return 0;
  if (bar == SB_CTL) {
    return static_cast<int>(
        SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
  }
  if (bar != SB_VERT && bar != SB_HORZ) return 0;
  return detail::SetWindowBarInfo(hwnd, bar, *info, redraw != FALSE);
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
  if (!IsWindow(hwnd) || info == nullptr) return FALSE;
  if (bar == SB_CTL) {
    return SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) != 0;
  }
  if (bar != SB_VERT && bar != SB_HORZ) return FALSE;
  {
    std::lock_guard<std::mutex> guard(detail::BarsLock());
    auto it = detail::Bars().find(hwnd);
    if (it == detail::Bars().end()) {
      // A window that has the bar's style but no stored state yet reports zeros and succeeds;
      // without the style the call fails.
      if (!(detail::WindowStyle(hwnd) & detail::BarStyle(bar))) return FALSE;
      detail::ReadInfo(detail::ScrollModel{0, 0, 0, 0, 0, false, true, false}, info);
      return TRUE;
    }
    detail::ReadInfo(it->second.bar[bar], info);
  }
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  if (bar == SB_CTL) {
    return static_cast<int>(SendMessageA(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
  }
  SCROLLINFO get;
  get.fMask = SIF_POS;
  if (!GetScrollInfo(hwnd, bar, &get) && !IsWindow(hwnd)) return 0;
  SCROLLINFO set;
  set.fMask = SIF_POS;
  set.nPos = pos;
  SetScrollInfo(hwnd, bar, &set, redraw);
  return get.nPos;
}

// A return of 0 can mean either a real position of 0 or a failed query; GetScrollInfo tells them
// apart.
int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO info;
  info.fMask = SIF_POS;
  if (!GetScrollInfo(hwnd, bar, &info)) return 0;
  return info.nPos;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min_pos, int max_pos, BOOL redraw) {
  if (!IsWindow(hwnd)) return FALSE;
  if (bar == SB_CTL) {
    SendMessageA(hwnd, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(min_pos),
                 max_pos);
    return TRUE;
  }
  SCROLLINFO info;
  info.fMask = SIF_RANGE;
  info.nMin = min_pos;
  info.nMax = max_pos;
  // Because this sets the range, it can also show or hide the bar and pull the position back
  // inside. Equal limits such as 0 and 0 hide it.
  SetScrollInfo(hwnd, bar, &info, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min_pos, int* max_pos) {
  SCROLLINFO info;
  info.fMask = SIF_RANGE;
  BOOL ok = GetScrollInfo(hwnd, bar, &info);
  // On failure both outputs are set to 0, and either pointer may be null.
  if (min_pos != nullptr) *min_pos = ok ? info.nMin : 0;
  if (max_pos != nullptr) *max_pos = ok ? info.nMax : 0;
  return ok;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!IsWindow(hwnd)) return FALSE;
  if (bar == SB_CTL) {
    ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    return TRUE;
  }
  for (int which : {SB_HORZ, SB_VERT}) {
    if (bar != SB_BOTH && bar != which) continue;
    {
      std::lock_guard<std::mutex> guard(detail::BarsLock());
      detail::Bars()[hwnd].bar[which].visible = show != FALSE;
    }
    // Called outside the locked scope, since a style change makes the core lay out the frame
    // again.
    detail::ShowWindowBar(hwnd, which, show != FALSE);
  }
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (!IsWindow(hwnd)) return FALSE;
  if (bar == static_cast<UINT>(SB_CTL)) {
    SendMessageA(hwnd, SBM_ENABLE_ARROWS, arrows, 0);
    return TRUE;
  }
  for (int which : {SB_HORZ, SB_VERT}) {
    if (bar != static_cast<UINT>(SB_BOTH) && bar != static_cast<UINT>(which)) continue;
    std::lock_guard<std::mutex> guard(detail::BarsLock());
    detail::Bars()[hwnd].bar[which].disabled = arrows == ESB_DISABLE_BOTH;
  }
  detail::InvalidateNonClient(hwnd);
  return TRUE;
}

}  // namespace platform::ui
