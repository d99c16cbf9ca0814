// The host: what stands between the window core and the screen. The core
// keeps every window, its tree, its messages and its pixels; a host shows
// the top-level windows somewhere (the headless host: nowhere but in images;
// the X11 host: as X windows) and delivers the user's input back into the
// core.
//
// Pixels: every top-level window owns a Cairo image surface
// (CAIRO_FORMAT_ARGB32) of its window size, frame and caption included. The
// core paints into it on the window's thread and calls SurfaceChanged()
// afterwards. A host reads the surface inside SurfaceChanged() (on the
// painting thread), or from another thread only while the window's thread is
// idle (the test driver pumps first).
//
// Thread contract: the core calls the Host's members from the thread that
// changed the window, never with a lock of the core held, so a host may call
// back into the core. The input functions at the bottom may be called from
// any thread; they queue the input for the thread of the window it is meant
// for, where it becomes the window messages (WM_NCHITTEST, WM_SETCURSOR,
// WM_MOUSEACTIVATE, WM_LBUTTONDOWN or WM_NCLBUTTONDOWN, WM_KEYDOWN, ...).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Types.h"

// Cairo's own name for its surface type, declared here so that the header
// needs no Cairo include.
typedef struct _cairo_surface cairo_surface_t;  // NOLINT(bugprone-reserved-identifier)

namespace platform::ui {

// The shapes a host can show for the mouse pointer.
enum class CursorShape {
  kArrow,
  kIBeam,
  kWait,
  kCross,
  kUpArrow,
  kSizeNwse,
  kSizeNesw,
  kSizeWe,
  kSizeNs,
  kSizeAll,
  kNo,
  kHand,
  kAppStarting,
  kHelp,
  kHidden,
};

class Host {
 public:
  virtual ~Host() = default;

  virtual const char* Name() const = 0;

  // The screen in pixels (the desktop window's size).
  virtual SIZE ScreenSize() const = 0;

  // A top-level window was created (hidden) with its window rectangle in
  // screen coordinates; `popup` for WS_POPUP windows (menus, drop-downs,
  // dialogs), `tool` for WS_EX_TOOLWINDOW, `topmost` for WS_EX_TOPMOST.
  struct TopLevelInfo {
    RECT rect;
    bool popup = false;
    bool tool = false;
    bool topmost = false;
    bool has_frame = false;  // the core draws a frame or caption
    HWND owner = nullptr;
  };
  virtual void TopLevelCreated(HWND hwnd, const TopLevelInfo& info) = 0;
  // The window is gone (after its last message); its surface is freed after
  // this returns.
  virtual void TopLevelDestroyed(HWND hwnd) = 0;
  virtual void TopLevelShown(HWND hwnd, bool visible) = 0;
  // New window rectangle (screen); the surface may have been replaced by one
  // of the new size (TopLevelSurface gives the current one).
  virtual void TopLevelMoved(HWND hwnd, const RECT& rect) = 0;
  // Brought to the top of the z-order / made the active window.
  virtual void TopLevelRaised(HWND hwnd) = 0;
  virtual void TopLevelTitleChanged(HWND hwnd, const std::string& title) = 0;
  // `rect` (surface pixels) of the window's surface holds new pixels.
  virtual void SurfaceChanged(HWND hwnd, const RECT& rect) = 0;

  virtual void SetCursorShape(CursorShape shape) = 0;
  // Confines the pointer to `rect` (screen), or frees it (null).
  virtual void ClipPointer(const RECT* rect) = 0;

  // The clipboard's storage (CF_TEXT). Headless: a process clipboard; X11:
  // the X selection.
  virtual void SetClipboardText(const std::string& text) = 0;
  virtual bool GetClipboardText(std::string* text) = 0;
  virtual bool HasClipboardText() = 0;
  virtual void EmptyClipboard() = 0;
};

namespace detail {

// The host in use. The first use of the layer installs the default host
// (headless when DISPLAY is unset or VANTREL_UI=headless; headless as well
// until the X11 host exists). SetHost replaces it before any window exists.
Host& CurrentHost();
void SetHost(std::unique_ptr<Host> host);
std::unique_ptr<Host> MakeHeadlessHost();

// The Cairo surface of a top-level window (null for child windows and gone
// windows). Valid until the window is destroyed or resized.
cairo_surface_t* TopLevelSurface(HWND hwnd);

// Input from the host. Times are the host's clock in milliseconds (the
// system's time of the event: double clicks are judged by it); 0 takes the
// layer's clock. Points are in screen coordinates.
enum class MouseButton { kNone, kLeft, kRight, kMiddle };
enum class MouseAction { kMove, kPress, kRelease, kWheel };
struct MouseInput {
  MouseAction action = MouseAction::kMove;
  MouseButton button = MouseButton::kNone;
  POINT screen;
  int wheel_delta = 0;  // multiples of 120 for kWheel
  DWORD time = 0;
};
void DeliverMouseInput(const MouseInput& input);

struct KeyInput {
  int virtual_key = 0;
  bool down = true;
  int repeat = 1;
  bool extended = false;
  DWORD time = 0;
};
void DeliverKeyInput(const KeyInput& input);

// The user asked the window manager to close, move or resize a top-level
// window, or activated it: carried out on the window's thread as WM_SYSCOMMAND
// SC_CLOSE, SetWindowPos and SetActiveWindow.
void RequestClose(HWND hwnd);
void RequestMoveResize(HWND hwnd, const RECT& screen_rect);
void RequestActivate(HWND hwnd);

// The layer's clock in milliseconds (GetMessageTime speaks it).
DWORD LayerTime();

}  // namespace detail
}  // namespace platform::ui
