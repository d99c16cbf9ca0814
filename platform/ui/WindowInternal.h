// What the other parts of the layer need of a window beyond User.h: its
// top-level surface and where its client area and window lie on it, its
// owning thread, the hooks of the non-client area (the menu bar) and of the
// default window procedure, and notifications to the parent.
//
// Thread contract: every function may be called from any thread; the
// answers describe the window at the moment of the call. The hooks are set
// once at start-up (from the parts' start functions in Layer.cpp) and are
// called on the window's thread without a lock of the core held.
//
// Frame metrics the core uses (the classic look; GetSystemMetrics must give
// the same): SM_CXBORDER 1, SM_CXEDGE 2, SM_CXDLGFRAME 3, SM_CXFRAME 4,
// SM_CYCAPTION 19, SM_CYSMCAPTION 15, SM_CXSIZE 18 (caption buttons
// 16 x 14), SM_CXVSCROLL / SM_CYHSCROLL 16, SM_CYMENU 19, screen 1024 x 768.
#pragma once

#include <string>

#include "platform/ui/Types.h"
#include "platform/ui/User.h"

// Cairo's own name for its surface type, declared here so that the header
// needs no Cairo include.
typedef struct _cairo_surface cairo_surface_t;  // NOLINT(bugprone-reserved-identifier)

namespace platform::ui::detail {

// Where a window lies on the surface of its top-level window: the surface,
// the window's rectangle and client rectangle in surface pixels, and the
// part of the client area that is visible through its ancestors (surface
// pixels). False for a gone window.
struct SurfacePlace {
  cairo_surface_t* surface = nullptr;
  HWND top_level = nullptr;
  RECT window;         // surface pixels
  RECT client;         // surface pixels
  RECT visible;        // the client area clipped by every ancestor's client area
  RECT frame_visible;  // the window rectangle clipped likewise
};
bool GetSurfacePlace(HWND hwnd, SurfacePlace* place);

// The client area's origin relative to the window's top-left corner.
POINT ClientOrigin(HWND hwnd);

// The layer's id of the thread that owns the window (0 when gone), and
// whether it is the calling thread.
DWORD WindowThread(HWND hwnd);
bool IsWindowOfCurrentThread(HWND hwnd);

// The menu kept with a top-level window (its creation or class menu); the
// menu bar code (Menu.h) reads and sets it and calls RecalcNonClient after.
HMENU GetWindowMenuHandle(HWND hwnd);
void SetWindowMenuHandle(HWND hwnd, HMENU menu);
// Lays the window's frame out again (menu bar height, borders), sends
// WM_SIZE when the client size changes, and repaints the frame.
void RecalcNonClient(HWND hwnd);
// Marks the frame for repainting (the menu bar after a change).
void InvalidateNonClient(HWND hwnd);

// The menu bar. All fields may stay null.
struct MenuBarHooks {
  // Height of the bar for a window of `width` pixels with `menu`; 0: none.
  int (*height)(HWND hwnd, HMENU menu, int width) = nullptr;
  // Paints the bar; `hdc` is a window DC, `bar` the bar in window
  // coordinates.
  void (*paint)(HWND hwnd, HMENU menu, HDC hdc, const RECT& bar) = nullptr;
  // The menu a class or CreateWindowExA names (LoadMenuA of the instance).
  HMENU (*load_menu)(HINSTANCE instance, LPCSTR name) = nullptr;
  // Destroys the menu of a window being destroyed.
  void (*destroy_menu)(HMENU menu) = nullptr;
};
void SetMenuBarHooks(const MenuBarHooks& hooks);

// Painters of other parts of the frame (the scroll bars of WS_VSCROLL and
// WS_HSCROLL windows), called after the core has drawn the frame, with a
// window DC.
using NonClientPainter = void (*)(HWND hwnd, HDC window_dc);
void AddNonClientPainter(NonClientPainter painter);

// Hooks of DefWindowProcA, called in the order added before the core's own
// default behaviour; a hook that sets *handled gives the answer (the menu
// bar takes WM_NCLBUTTONDOWN on HTMENU, WM_SYSCHAR and WM_SYSKEYDOWN of
// Alt and F10; the scroll bars their hit-tests; WM_CTLCOLOR* answers).
using DefaultMessageHook = LRESULT (*)(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                                       bool* handled);
void AddDefaultMessageHook(DefaultMessageHook hook);

// Sends WM_COMMAND (MAKEWPARAM(id, code), the control) to the control's
// parent; 0 when there is none.
LRESULT NotifyParentCommand(HWND control, WORD code);
// Fills hwndFrom and idFrom of `header` and sends WM_NOTIFY to the
// control's parent; 0 when there is none.
LRESULT NotifyParent(HWND control, NMHDR* header);

// The window's extra-byte storage (cbWndExtra of its class) for the parts
// that keep words there; null for a gone window. Lives as long as the
// window.
BYTE* WindowExtraBytes(HWND hwnd, int* size);

// Text of a window as kept by DefWindowProcA (WM_SETTEXT), without sending.
bool GetRawWindowText(HWND hwnd, std::string* text);

// Runs `body` on the window's thread and waits (a cross-thread send); for a
// window of the calling thread, runs it at once. False when the window or its
// thread is gone.
bool RunOnWindowThread(HWND hwnd, void (*body)(void* arg), void* arg);

// The class name the window was made with.
bool GetWindowClassName(HWND hwnd, std::string* name);

}  // namespace platform::ui::detail
