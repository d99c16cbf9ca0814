// What the bar controls (toolbar, tooltip, rebar, status bar, animation, IP
// address, tab) share: their window procedures for registration and the
// notifications to their parent.
//
// Internal to the window layer. Every function runs on the control's thread.
#pragma once

#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui::detail {

// Registers the bar controls' classes; TRUE when all are registered. Runs
// inside the layer's start, once.
BOOL RegisterBarControlClasses();

WNDPROC ToolbarWindowProc();
WNDPROC TooltipWindowProc();
WNDPROC RebarWindowProc();
WNDPROC StatusBarWindowProc();
WNDPROC AnimationWindowProc();
WNDPROC IpAddressWindowProc();
WNDPROC TabWindowProc();

// Fills `header` for `control` (its handle, its id and `code`) and sends
// WM_NOTIFY to its parent; the parent's answer.
inline LRESULT NotifyParent(HWND control, NMHDR* header, UINT code) {
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  header->code = code;
  HWND parent = GetParent(control);
  if (parent == nullptr) return 0;
  return SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

// Sends WM_COMMAND (`code`, the control's id) to the control's parent.
inline void CommandParent(HWND control, UINT code) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return;
  SendMessageA(parent, WM_COMMAND,
               MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), static_cast<WORD>(code)),
               reinterpret_cast<LPARAM>(control));
}

}  // namespace platform::ui::detail
