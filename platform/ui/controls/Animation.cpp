// The animation control (ANIMATE_CLASSA): the frames of one of the program's
// animations, decoded once at ACM_OPENA into icons and played by a timer of
// the control's window.
#include <memory>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/Resources.h"
#include "platform/ui/controls/BarCommon.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui::detail {

namespace {

// Runs an animation control whose state is a list of decoded icons and one position in it. Open
// decodes a clip's images, sizes the window and may start playback; Play sets the range and starts
// the timer; each tick goes through NextFrame, which moves the position and invalidates, so
// drawing happens only in Paint. Stop and Close undo this in reverse. Frames exist only between
// Open and Close, and a timer runs only while `playing` is set.
constexpr UINT_PTR kFrameTimer = 1;

struct AnimationState {
  HINSTANCE instance = nullptr;
  std::vector<HICON> frames;
  int width = 0;
  int height = 0;
  // Index into `frames`, which Paint uses without a check. Play keeps it within the list and Close
  // sets it back to 0.
  int current = 0;
  int from = 0;
  int to = 0;
  int repeat = 0;  // plays left; -1: for ever
  bool playing = false;
};

// A frame as an icon of the GDI part: its transparency is kept in alpha.
HICON FrameIcon(const ImageBytes& bytes, int* width, int* height) {
  cairo_surface_t* surface = DecodePng(bytes.data, bytes.size);
  if (surface == nullptr) return nullptr;
  auto icon = std::make_unique<IconObject>();
  icon->width = cairo_image_surface_get_width(surface);
  icon->height = cairo_image_surface_get_height(surface);
  icon->image.Reset(surface);
  *width = icon->width;
  *height = icon->height;
  return static_cast<HICON>(RegisterObject(std::move(icon)));
}

// Does nothing when idle, so callers may call it freely and the parent gets one ACN_STOP for each
// ACN_START.
void Stop(HWND hwnd, AnimationState& s) {
  if (!s.playing) return;
  KillTimer(hwnd, kFrameTimer);
  s.playing = false;
  CommandParent(hwnd, ACN_STOP);
}

void Close(HWND hwnd, AnimationState& s) {
  // The timer has to go first: the frames it steps through are destroyed next.
  Stop(hwnd, s);
  for (HICON frame : s.frames) DestroyIcon(frame);
  s.frames.clear();
  s.width = s.height = s.current = 0;
  InvalidateRect(hwnd, nullptr, TRUE);
}

BOOL Play(HWND hwnd, AnimationState& s, int repeat, int from, int to) {
  if (s.frames.empty()) return FALSE;
  int last = static_cast<int>(s.frames.size()) - 1;
  // 0xFFFF stands for the last frame, and a larger end is cut to it: with 10 frames, a `to` of 25
  // becomes 9. A start beyond the end is refused before a running playback is touched.
  if (to == 0xFFFF || to > last) to = last;
  if (from > last || from > to) return FALSE;
  Stop(hwnd, s);
  s.current = from;
  InvalidateRect(hwnd, nullptr, FALSE);
  if (from == to || repeat == 0) return TRUE;  // a seek: shows the frame
  s.from = from;
  s.to = to;
  // Any negative count is stored as -1, which NextFrame takes as endless.
  s.repeat = repeat < 0 ? -1 : repeat;
  s.playing = true;
  SetTimer(hwnd, kFrameTimer, kAnimationFrameMs, nullptr);
  CommandParent(hwnd, ACN_START);
  return TRUE;
}

void NextFrame(HWND hwnd, AnimationState& s) {
  if (!s.playing) return;
  if (s.current < s.to) {
    ++s.current;
  } else if (s.repeat < 0 || --s.repeat > 0) {
    s.current = s.from;
  } else {
    Stop(hwnd, s);
    return;
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

BOOL Open(HWND hwnd, AnimationState& s, HINSTANCE instance, LPCSTR name) {
  // The old clip goes before the new one is looked up, so a failed open leaves the control empty.
  Close(hwnd, s);
  if (name == nullptr) return TRUE;  // closing the clip
  WORD id = 0;
  if (!ResourceIdFromName(name, &id)) return FALSE;  // files are not played here
  // Without a module from the caller, the one that created the window is searched, and after it
  // the program's main module.
  if (instance == nullptr) instance = s.instance;
  const ImageTemplate* clip = FindImageResource(instance, id, ImageKind::kAnimation);
  if (clip == nullptr && instance != GetModuleHandleA(nullptr))
    clip = FindImageResource(GetModuleHandleA(nullptr), id, ImageKind::kAnimation);
  if (clip == nullptr || clip->frames.empty()) return FALSE;
  for (const ImageBytes& bytes : clip->frames) {
    int w = 0, h = 0;
    HICON frame = FrameIcon(bytes, &w, &h);
    if (frame == nullptr) {
      // Also destroys the frames decoded before the bad one, so a clip is loaded whole or not at
      // all.
      Close(hwnd, s);
      return FALSE;
    }
    // Width and height grow separately: frames of 32 x 10 and 20 x 40 give a clip of 32 x 40.
    if (w > s.width) s.width = w;
    if (h > s.height) s.height = h;
    s.frames.push_back(frame);
  }
  DWORD style = WindowStyle(hwnd);
  if ((style & ACS_CENTER) == 0) {
    // Without ACS_CENTER the control takes the clip's size.
    SetWindowPos(hwnd, nullptr, 0, 0, s.width, s.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  // Endless playback of all frames. A clip with one frame is only shown, as Play returns before it
  // starts a timer.
  if (style & ACS_AUTOPLAY) Play(hwnd, s, -1, 0, 0xFFFF);
  return TRUE;
}

void Paint(HWND hwnd, AnimationState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  HBRUSH brush = SendCtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
  // The background is filled here on every paint because WM_ERASEBKGND is answered without
  // erasing; otherwise transparent parts would keep the previous frame.
  FillRect(dc, &rc, brush);
  if (!s.frames.empty()) {
    int x = 0, y = 0;
    if (WindowStyle(hwnd) & ACS_CENTER) {
      // A clip larger than the window gets a negative origin and loses equal parts on both sides:
      // 60 wide in 40 starts at -10.
      x = (rc.right - s.width) / 2;
      y = (rc.bottom - s.height) / 2;
    }
    DrawIconEx(dc, x, y, s.frames[static_cast<size_t>(s.current)], s.width, s.height, 0, nullptr,
               DI_NORMAL);
  }
  EndPaint(hwnd, &ps);
}

LRESULT AnimationProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  AnimationState* s = ControlStateFor<AnimationState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      if (cs != nullptr) s->instance = cs->hInstance;
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    case ACM_OPENA:
      return Open(hwnd, *s, reinterpret_cast<HINSTANCE>(wparam), reinterpret_cast<LPCSTR>(lparam));
    case ACM_PLAY:
      // The range is packed into `lparam`, start in the low word and end in the high word; the
      // count is signed so that -1 survives.
      return Play(hwnd, *s, static_cast<int>(static_cast<intptr_t>(wparam)),
                  LOWORD(static_cast<DWORD>(lparam)), HIWORD(static_cast<DWORD>(lparam)));
    case ACM_STOP:
      if (s->frames.empty()) return FALSE;
      Stop(hwnd, *s);
      return TRUE;
    case ACM_ISPLAYING:
      return s->playing ? TRUE : FALSE;
    case WM_TIMER:
      if (wparam == kFrameTimer) NextFrame(hwnd, *s);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_NCHITTEST:
      // Mouse input passes to the window below, so the picture never takes a click.
      return HTTRANSPARENT;
    case WM_DESTROY:
      Close(hwnd, *s);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC AnimationWindowProc() { return AnimationProc; }

}  // namespace platform::ui::detail
