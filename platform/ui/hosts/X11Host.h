// The X11 host: top-level windows shown as real X windows on the display
// named by DISPLAY, X input delivered to the core as mouse and keyboard
// input, the CLIPBOARD selection as the clipboard; and the choice between it
// and the headless host.
//
// Framed top-level windows are managed by the window manager, which draws
// their frame and caption; the X window shows the part of the window's
// surface inside the layer's own frame and caption (menu bar and client
// area). WS_POPUP windows without a frame or caption (menus, drop-downs,
// tooltips) are override-redirect windows showing the whole surface.
//
// Thread contract: one X connection for the process, used under the host's
// own lock; a reader thread takes the X events and a second thread hands
// what they mean to the core (the core's input functions, close, move and
// size requests), so neither ever waits for a window's thread while the
// connection is locked. The functions below may be called from any thread.
#pragma once

#include <memory>

#include "platform/ui/Host.h"

namespace platform::ui::detail {

// The host the layer installs at its first use: headless when
// VANTREL_UI=headless, when DISPLAY is unset or when its display cannot be
// opened; the X11 host otherwise.
std::unique_ptr<Host> MakeDefaultHost();

// Whether VANTREL_UI=headless forces the headless host.
bool HeadlessForced();

// Opens the display named by DISPLAY; null when it is unset or cannot be
// opened.
std::unique_ptr<Host> MakeX11Host();

// For tests: the X window that shows the top-level window `hwnd` under the
// current host (0 when there is none: another host, a child or gone window).
unsigned long X11WindowOf(HWND hwnd);

}  // namespace platform::ui::detail
