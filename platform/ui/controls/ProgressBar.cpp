// The progress bar (PROGRESS_CLASS): a sunken well filled from the left in
// blocks of the highlight colour, or smoothly with PBS_SMOOTH.
#include "platform/ui/controls/ControlCommon.h"
#include "platform/ui/controls/ProgressModel.h"
#include "platform/ui/controls/StandardControls.h"

namespace platform::ui::detail {

namespace {

// ProgressProc looks this up for each message, changes the model or a colour and invalidates the
// window; Paint reads it back later. CLR_DEFAULT in either colour is resolved at paint time, so
// the bar follows the current system colours.
struct ProgressState {
  ProgressModel model;
  COLORREF bar = CLR_DEFAULT;
  COLORREF background = CLR_DEFAULT;
};

// Each limit is cut to 16 bits, low limit in the low word. After PBM_SETRANGE32 with 0 and 100000,
// the high word reads 34464.
LRESULT PackRange(const ProgressModel& m) {
  return MAKELRESULT(static_cast<WORD>(m.low), static_cast<WORD>(m.high));
}

void Paint(HWND hwnd, ProgressState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  DWORD style = WindowStyle(hwnd);
  RECT edge = rc;
  DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
  // The well leaves out the one-pixel sunken outline, and `inner` leaves one more pixel of
  // background around the fill.
  RECT well = {rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
  FillSolid(dc, well, s.background == CLR_DEFAULT ? GetSysColor(COLOR_3DFACE) : s.background);
  COLORREF bar = s.bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : s.bar;
  RECT inner = {well.left + 1, well.top + 1, well.right - 1, well.bottom - 1};
  bool vertical = (style & PBS_VERTICAL) != 0;
  int length = vertical ? inner.bottom - inner.top : inner.right - inner.left;
  int thickness = vertical ? inner.right - inner.left : inner.bottom - inner.top;
  // With 200 pixels, range 0 to 100 and position 25 this gives 50. An empty range or a window too
  // small for any fill gives 0.
  int filled = s.model.Filled(length);
  if (filled > 0) {
    if (style & PBS_SMOOTH) {
      RECT f = inner;
      if (vertical) {
        // A vertical bar grows from the bottom up, so the top edge is the one that moves.
        f.top = inner.bottom - filled;
      } else {
        f.right = inner.left + filled;
      }
      FillSolid(dc, f, bar);
    } else {
      // Classic blocks: two thirds of the thickness wide, two pixels apart;
      // a block shows once the filled part reaches into it.
      int block = thickness * 2 / 3;
      // The floor also keeps the loop's stride positive when a tiny window makes the thickness
      // negative; a stride of zero would never end.
      if (block < 2) block = 2;
      // With thickness 12 the blocks are 8 wide and start at 0, 10 and 20; a filled length of 21
      // shows all three, the last one whole, up to 28.
      for (int at = 0; at < filled; at += block + 2) {
        int end = at + block;
        // The last block is cut at the end of the track so that it does not paint over the margin
        // and edge.
        if (end > length) end = length;
        RECT f = inner;
        if (vertical) {
          f.bottom = inner.bottom - at;
          f.top = inner.bottom - end;
        } else {
          f.left = inner.left + at;
          f.right = inner.left + end;
        }
        FillSolid(dc, f, bar);
      }
    }
  }
  EndPaint(hwnd, &ps);
}

LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ProgressState* s = ControlStateFor<ProgressState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  ProgressModel& m = s->model;
  auto redraw = [&] { InvalidateRect(hwnd, nullptr, FALSE); };
  switch (msg) {
    case PBM_SETRANGE: {
      LRESULT old = PackRange(m);
      // The casts to SHORT keep the sign of each half: 0xFFF6 becomes -10, not 65526.
      m.SetRange(static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lparam))),
                 static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lparam))));
      redraw();
      return old;
    }
    case PBM_SETRANGE32: {
      LRESULT old = PackRange(m);
      m.SetRange(static_cast<int>(wparam), static_cast<int>(lparam));
      redraw();
      return old;
    }
    case PBM_GETRANGE: {
      auto* range = reinterpret_cast<PBRANGE*>(lparam);
      if (range != nullptr) {
        range->iLow = m.low;
        range->iHigh = m.high;
      }
      // The structure is optional; the return value carries one limit either way, the low one when
      // wparam is nonzero.
      return wparam ? m.low : m.high;
    }
    case PBM_SETPOS: {
      int old = m.SetPos(static_cast<int>(wparam));
      // The comparison uses the clamped position, so asking for 150 while already at 100 of 100
      // repaints nothing.
      if (old != m.pos) redraw();
      return old;
    }
    case PBM_GETPOS:
      return m.pos;
    case PBM_DELTAPOS: {
      int old = m.DeltaPos(static_cast<int>(wparam));
      if (old != m.pos) redraw();
      return old;
    }
    case PBM_SETSTEP:
      return m.SetStep(static_cast<int>(wparam));
    case PBM_STEPIT: {
      // Unlike PBM_DELTAPOS, which stops at the limits, this wraps: 95 plus step 10 in 0 to 100
      // becomes 5.
      int old = m.StepIt();
      redraw();
      return old;
    }
    case PBM_SETBARCOLOR: {
      COLORREF old = s->bar;
      s->bar = static_cast<COLORREF>(lparam);
      redraw();
      return old;
    }
    case PBM_SETBKCOLOR: {
      COLORREF old = s->background;
      s->background = static_cast<COLORREF>(lparam);
      redraw();
      return old;
    }
    // Claiming the erase is done avoids flicker; Paint covers the whole client area itself.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_SIZE:
      redraw();
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC ProgressBarWindowProc() { return ProgressProc; }

}  // namespace platform::ui::detail
