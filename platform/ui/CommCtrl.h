// The common controls' umbrella: InitCommonControls/InitCommonControlsEx, the
// notification codes every common control shares (NM_*), the class names,
// and the headers of each common control. Values are the documented Windows
// ones.
//
// The classes are registered once per process by RegisterCommonControls(),
// which the layer's start-up runs; InitCommonControls and
// InitCommonControlsEx only make sure of it, so a program may call them from
// any thread, any number of times. A common control tells its parent what
// happened by WM_NOTIFY (wParam the control's id, lParam an NMHDR or a
// structure that begins with one), sent inside the call that caused it, on
// the control's thread.
//
// Each control's header includes this one; this one includes them at its end,
// so that any of them may be included first.
#pragma once

#include "platform/ui/Types.h"

namespace platform::ui {

// Registers every common control class once per process; later calls do
// nothing. Returns TRUE when the classes are registered.
BOOL RegisterCommonControls();

// Which classes InitCommonControlsEx is asked for. Every class is always
// registered, whatever the flags.
inline constexpr DWORD ICC_LISTVIEW_CLASSES = 0x00000001;
inline constexpr DWORD ICC_TREEVIEW_CLASSES = 0x00000002;
inline constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
inline constexpr DWORD ICC_TAB_CLASSES = 0x00000008;
inline constexpr DWORD ICC_UPDOWN_CLASS = 0x00000010;
inline constexpr DWORD ICC_PROGRESS_CLASS = 0x00000020;
inline constexpr DWORD ICC_HOTKEY_CLASS = 0x00000040;
inline constexpr DWORD ICC_ANIMATE_CLASS = 0x00000080;
inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
inline constexpr DWORD ICC_DATE_CLASSES = 0x00000100;
inline constexpr DWORD ICC_USEREX_CLASSES = 0x00000200;
inline constexpr DWORD ICC_COOL_CLASSES = 0x00000400;
inline constexpr DWORD ICC_INTERNET_CLASSES = 0x00000800;
inline constexpr DWORD ICC_PAGESCROLLER_CLASS = 0x00001000;
inline constexpr DWORD ICC_NATIVEFNTCTL_CLASS = 0x00002000;
inline constexpr DWORD ICC_STANDARD_CLASSES = 0x00004000;
inline constexpr DWORD ICC_LINK_CLASS = 0x00008000;

struct INITCOMMONCONTROLSEX {
  DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
  DWORD dwICC = 0;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;

void InitCommonControls();
// FALSE for a null argument or a wrong dwSize; else TRUE.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// Notification codes shared by the common controls (NM_FIRST is 0; the codes
// are negative numbers carried in NMHDR::code).
inline constexpr UINT NM_FIRST = 0U;
inline constexpr UINT NM_OUTOFMEMORY = NM_FIRST - 1;
inline constexpr UINT NM_CLICK = NM_FIRST - 2;
inline constexpr UINT NM_DBLCLK = NM_FIRST - 3;
inline constexpr UINT NM_RETURN = NM_FIRST - 4;
inline constexpr UINT NM_RCLICK = NM_FIRST - 5;
inline constexpr UINT NM_RDBLCLK = NM_FIRST - 6;
inline constexpr UINT NM_SETFOCUS = NM_FIRST - 7;
inline constexpr UINT NM_KILLFOCUS = NM_FIRST - 8;
inline constexpr UINT NM_CUSTOMDRAW = NM_FIRST - 12;
inline constexpr UINT NM_HOVER = NM_FIRST - 13;

// The first codes of each control's own notifications.
inline constexpr UINT LVN_FIRST = 0U - 100U;
inline constexpr UINT HDN_FIRST = 0U - 300U;
inline constexpr UINT TVN_FIRST = 0U - 400U;
inline constexpr UINT TTN_FIRST = 0U - 520U;
inline constexpr UINT TCN_FIRST = 0U - 550U;
inline constexpr UINT TBN_FIRST = 0U - 700U;
inline constexpr UINT UDN_FIRST = 0U - 721U;
inline constexpr UINT SBN_FIRST = 0U - 880U;

// The common controls' messages start here (CCM_FIRST).
inline constexpr UINT CCM_FIRST = 0x2000;
inline constexpr UINT CCM_SETBKCOLOR = CCM_FIRST + 1;

// A text the control asks its parent for (LVN_GETDISPINFOA/TVN_GETDISPINFOA).
inline LPSTR const LPSTR_TEXTCALLBACKA = reinterpret_cast<LPSTR>(static_cast<intptr_t>(-1));
inline constexpr int I_IMAGECALLBACK = -1;
inline constexpr int I_IMAGENONE = -2;

}  // namespace platform::ui

// The common controls, each in a header of its own.
#include "platform/ui/Animation.h"
#include "platform/ui/IpAddress.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Rebar.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Tab.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Tooltip.h"
#include "platform/ui/TreeView.h"
